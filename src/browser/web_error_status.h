#pragma once

#include <QString>

// The name under which a failed load is reported ("Impossible de charger cette page (<name>).")
// for a network error code of the web engine (Chromium's net::Error, a negative number):
// `hostNameNotResolved`, `cannotConnect`, `timeout`, the certificate names, `operationCanceled`
// and the others of the list; `unknown` for every code the list has no name for.
QString webErrorStatusName(int networkError);
