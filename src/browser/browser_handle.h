#pragma once

#include <QCoroTask>
#include <QString>

// A login a page reported as submitted: the page address at the time and the two values, each
// empty when the form had none.
struct LoginCandidate
{
    QString url;
    QString username;
    QString password;

    bool operator==(const LoginCandidate &) const = default;
};

// The shell's control of one tab's page. Every operation is asynchronous; the navigation ones
// pass straight to the web engine and finish at once, the two script ones finish with the
// page's answer and throw when no page answers (the pane went away, nothing is shown).
class BrowserHandle
{
public:
    virtual ~BrowserHandle() = default;

    virtual QCoro::Task<> reload() = 0;
    virtual QCoro::Task<> loadUrl(QString url) = 0;
    virtual QCoro::Task<> goBack() = 0;
    virtual QCoro::Task<> goForward() = 0;
    // Whether the document holds at least one password field a person could type into.
    virtual QCoro::Task<bool> hasLoginForm() = 0;
    // Writes the two values into the page's login form (never submits it); false when the page
    // has no usable password field.
    virtual QCoro::Task<bool> fillLogin(QString username, QString password) = 0;
    // The dashboard moved to another address (the network switched between the local and the
    // remote one): from the next document on, links leaving that address open tabs.
    virtual void setHomeUrl(const QString &url) = 0;
};

// The script fillLogin runs in the page. Both values go in as JSON string literals, never as
// raw text, so no value can end the literal and run code of its own.
QString loginFillScript(const QString &username, const QString &password);
