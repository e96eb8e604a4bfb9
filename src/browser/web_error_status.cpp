#include "browser/web_error_status.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

struct NamedError
{
    int code;
    const char16_t *name;
};

// Chromium's network error codes (net/base/net_error_list.h) and the name each is reported
// under. The certificate errors between -200 and -299 without a row of their own are
// `certificateIsInvalid`; every other code is `unknown`.
constexpr std::array namedErrors {
    NamedError { -3, u"operationCanceled" }, // ABORTED
    NamedError { -7, u"timeout" }, // TIMED_OUT
    NamedError { -9, u"unexpectedError" }, // UNEXPECTED
    NamedError { -21, u"disconnected" }, // NETWORK_CHANGED
    NamedError { -100, u"connectionAborted" }, // CONNECTION_CLOSED
    NamedError { -101, u"connectionReset" }, // CONNECTION_RESET
    NamedError { -102, u"cannotConnect" }, // CONNECTION_REFUSED
    NamedError { -103, u"connectionAborted" }, // CONNECTION_ABORTED
    NamedError { -104, u"cannotConnect" }, // CONNECTION_FAILED
    NamedError { -105, u"hostNameNotResolved" }, // NAME_NOT_RESOLVED
    NamedError { -106, u"disconnected" }, // INTERNET_DISCONNECTED
    NamedError { -109, u"serverUnreachable" }, // ADDRESS_UNREACHABLE
    NamedError { -110, u"clientCertificateContainsErrors" }, // SSL_CLIENT_AUTH_CERT_NEEDED
    NamedError { -115, u"validProxyAuthenticationRequired" }, // PROXY_AUTH_UNSUPPORTED
    NamedError { -117, u"clientCertificateContainsErrors" }, // BAD_SSL_CLIENT_AUTH_CERT
    NamedError { -118, u"timeout" }, // CONNECTION_TIMED_OUT
    NamedError { -127, u"validProxyAuthenticationRequired" }, // PROXY_AUTH_REQUESTED
    NamedError { -130, u"cannotConnect" }, // PROXY_CONNECTION_FAILED
    NamedError { -137, u"hostNameNotResolved" }, // NAME_RESOLUTION_FAILED
    NamedError { -200, u"certificateCommonNameIsIncorrect" }, // CERT_COMMON_NAME_INVALID
    NamedError { -201, u"certificateExpired" }, // CERT_DATE_INVALID
    NamedError { -206, u"certificateRevoked" }, // CERT_REVOKED
    NamedError { -303, u"redirectFailed" }, // INVALID_REDIRECT
    NamedError { -310, u"redirectFailed" }, // TOO_MANY_REDIRECTS
    NamedError { -311, u"redirectFailed" }, // UNSAFE_REDIRECT
    NamedError { -320, u"errorHttpInvalidServerResponse" }, // INVALID_RESPONSE
    NamedError { -321, u"errorHttpInvalidServerResponse" }, // INVALID_CHUNKED_ENCODING
    NamedError { -323, u"validProxyAuthenticationRequired" }, // UNEXPECTED_PROXY_AUTH
    NamedError { -324, u"errorHttpInvalidServerResponse" }, // EMPTY_RESPONSE
    NamedError { -325, u"errorHttpInvalidServerResponse" }, // RESPONSE_HEADERS_TOO_BIG
    NamedError { -337, u"errorHttpInvalidServerResponse" }, // HTTP2_PROTOCOL_ERROR
    NamedError { -338, u"validAuthenticationCredentialsRequired" }, // INVALID_AUTH_CREDENTIALS
    NamedError { -341, u"validAuthenticationCredentialsRequired" }, // MISSING_AUTH_CREDENTIALS
    NamedError { -346, u"errorHttpInvalidServerResponse" }, // RESPONSE_HEADERS_MULTIPLE_CONTENT_LENGTH
    NamedError { -349, u"errorHttpInvalidServerResponse" }, // ..._MULTIPLE_CONTENT_DISPOSITION
    NamedError { -350, u"errorHttpInvalidServerResponse" }, // RESPONSE_HEADERS_MULTIPLE_LOCATION
    NamedError { -354, u"errorHttpInvalidServerResponse" }, // CONTENT_LENGTH_MISMATCH
    NamedError { -355, u"errorHttpInvalidServerResponse" }, // INCOMPLETE_CHUNKED_ENCODING
    NamedError { -803, u"timeout" }, // DNS_TIMED_OUT
};

} // namespace

QString webErrorStatusName(int networkError)
{
    const auto found = std::find_if(namedErrors.begin(), namedErrors.end(),
        [networkError](const NamedError &error) { return error.code == networkError; });
    if (found != namedErrors.end())
        return QString::fromUtf16(found->name);
    if (networkError <= -200 && networkError > -300)
        return u"certificateIsInvalid"_s;
    return u"unknown"_s;
}
