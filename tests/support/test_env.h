#pragma once
// Where tests find the tree: KILN_BUILD_DIR and KILN_SOURCE_DIR in the environment.
#include <QtGlobal>

inline void setTestEnvironmentDefaults()
{
    if (qEnvironmentVariableIsEmpty("KILN_BUILD_DIR"))
        qputenv("KILN_BUILD_DIR", KILN_BUILD_DIR_DEFAULT);
    if (qEnvironmentVariableIsEmpty("KILN_SOURCE_DIR"))
        qputenv("KILN_SOURCE_DIR", KILN_SOURCE_DIR_DEFAULT);
}
