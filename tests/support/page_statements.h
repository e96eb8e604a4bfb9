#pragma once

#include "browser/page_scripts.h"

#include <QString>

// A test's statements as the expression WebEngineBrowserPane::runScript takes: evaluated in the
// page's global scope, their completion value is the answer. The fixture pages allow eval;
// the program's own scripts never need it.
inline QString pageStatements(const QString &statements)
{
    return QStringLiteral("(0, eval)(") + jsonStringLiteral(statements) + u')';
}
