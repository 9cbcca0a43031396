// Main of the widget test executables: a QApplication (offscreen unless told otherwise).
#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include "support/test_env.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setTestEnvironmentDefaults();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    return RUN_ALL_TESTS();
}
