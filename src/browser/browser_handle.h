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

// How far the engine has put a page to sleep: running, frozen (its timers and scripts stop, its
// memory stays) or discarded (its renderer's memory is freed; the page loads again, on the same
// address, when it is shown).
enum class PageLifecycle { active, frozen, discarded };

// The shell's control of one tab's page. Every operation is asynchronous; the navigation ones
// pass straight to the web engine and finish at once, the two script ones finish with the
// page's answer and throw when no page answers (the pane went away, nothing is shown).
class BrowserHandle
{
public:
    virtual ~BrowserHandle() = default;

    virtual QCoro::Task<> reload() = 0;
    // After a change to the dashboard's files: a shown dashboard is asked to check them again and
    // reloads itself when they changed; one that runs no script now (asleep, not shown) is
    // reloaded.
    virtual QCoro::Task<> recheckDashboard() = 0;
    virtual QCoro::Task<> loadUrl(QString url) = 0;
    virtual QCoro::Task<> goBack() = 0;
    virtual QCoro::Task<> goForward() = 0;
    // Whether the document holds at least one password field a person could type into.
    virtual QCoro::Task<bool> hasLoginForm() = 0;
    // Writes the two values into the page's login form (never submits it); false when the page
    // has no usable password field.
    virtual QCoro::Task<bool> fillLogin(QString username, QString password) = 0;
    // Gives the page the keyboard, so that what a fill focused in it (the password field) takes
    // the keys: Enter then signs in.
    virtual void focusPage() = 0;
    // The dashboard moved to another address (the network switched between the local and the
    // remote one): from the next document on, links leaving that address open tabs.
    virtual void setHomeUrl(const QString &url) = 0;

    [[nodiscard]] virtual PageLifecycle lifecycleState() const = 0;
    // The furthest state the engine finds safe for the page now: a shown page, one still
    // loading or playing sound stays active; one with typed form input is not discarded.
    [[nodiscard]] virtual PageLifecycle recommendedLifecycleState() const = 0;
    // Asks the engine to put the page in `state`. It refuses to put a shown page to sleep, and
    // showing a sleeping page makes it active again of itself.
    virtual void setLifecycleState(PageLifecycle state) = 0;
    // Whether the page asks the user before it is left (a beforeunload handler): discarding it
    // would lose that question. Answers only while the page is active.
    virtual QCoro::Task<bool> asksBeforeLeaving() = 0;
};

// The script fillLogin runs in the page. Both values go in as JSON string literals, never as
// raw text, so no value can end the literal and run code of its own.
QString loginFillScript(const QString &username, const QString &password);
