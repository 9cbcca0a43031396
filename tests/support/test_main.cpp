// Main of the non-GUI test executables: a QCoreApplication around GoogleTest.
#include <QCoreApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include "support/test_env.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setTestEnvironmentDefaults();
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    return RUN_ALL_TESTS();
}
