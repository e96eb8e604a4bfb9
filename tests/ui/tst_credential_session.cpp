// Logins in real pages: the web engine offscreen, a login page served on 127.0.0.1 (a private
// http address), keys typed as a person types them. The login is offered for saving, written to
// the vault with the mapped service's other origin, and filled into the next page of that origin
// without being submitted. The same page under a public-looking host name (mapped onto 127.0.0.1
// by the engine's host resolver) is neither captured nor filled.
#include "app/app_scope.h"
#include "browser/web_engine_browser_pane.h"
#include "browser/web_engine_browser_profile.h"
#include "core/await_blocking.h"
#include "gallery.h"
#include "web_profile_folder.h"
#include "home/home_shell.h"
#include "services/app_storage.h"
#include "support/page_statements.h"
#include "support/scripted_prompt_service.h"
#include "support/test_http_server.h"
#include "vault/vault_repository.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QWebEngineScript>

OAK_GALLERY_IMPORT_PLUGINS()

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString master = u"a long master password"_s;
// Resolved to 127.0.0.1 by the engine (see main): an http address outside the home network.
const QString publicHost = u"public.example.com"_s;

TestHttpReply html(const QString &title, const QString &body)
{
    TestHttpReply reply = TestHttpReply::text((u"<!doctype html><html><head><meta charset=utf-8><title>"_s + title
        + u"</title></head><body style=\"margin:0;font:16px sans-serif\">"_s + body + u"</body></html>"_s)
                                                  .toUtf8());
    reply.headers = { { "Content-Type", "text/html; charset=utf-8" } };
    return reply;
}

const QString loginForm = u"<form id=login action=\"/session\" method=post style=\"margin:20px\">"
                          "<input id=user name=username type=text style=\"display:block;width:300px;height:30px\">"
                          "<input id=pass name=password type=password style=\"display:block;width:300px;height:30px\">"
                          "<button id=go type=submit style=\"width:120px;height:36px\">Sign in</button></form>"_s;

} // namespace

class TestCredentialSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void loginSavedThenFilled();
    void accountChosenAndEnterSignsIn();
    void publicHttpHostIsLeftAlone();

private:
    // The page of the current tab.
    WebEngineBrowserPane *currentPane() const
    {
        return qobject_cast<WebEngineBrowserPane *>(_shell->tabList().paneAt(_shell->currentIndex()));
    }
    QVariant run(const QString &script, uint world = QWebEngineScript::MainWorld) const
    {
        try {
            return awaitBlocking(currentPane()->runScript(pageStatements(script), world));
        } catch (const std::exception &) {
            return {};
        }
    }
    // Opens `url` in a new selected tab and waits until the page has loaded and takes keys.
    bool openPage(const QString &url);
    QPoint centreOf(const QString &id) const;
    // The web view of the current tab: the one page shown.
    // (Searched in the visual tree: the pages' items are not QObject children of the view.)
    QQuickItem *currentWebView() const
    {
        QList<QQuickItem *> items { _view.get() };
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (item->objectName() == u"webView" && item->isVisible())
                return item;
            items.append(item->childItems());
        }
        return nullptr;
    }
    void typeInto(const QString &id, const QString &text);

    std::unique_ptr<Gallery> _gallery;
    TestHttpServer _server;
    WebProfileFolder _dir;
    std::unique_ptr<WebEngineBrowserProfile> _profile;
    std::unique_ptr<QSettings> _settings;
    std::unique_ptr<VaultRepository> _repository;
    std::unique_ptr<VaultSession> _session;
    ScriptedPromptService _prompts;
    MessageChannel _messages;
    QStringList _posted;
    std::unique_ptr<QQuickWindow> _window;
    std::unique_ptr<HomeShell> _shell;
    std::unique_ptr<QQuickItem> _view;
    QString _origin;
};

void TestCredentialSession::initTestCase()
{
    QQuickStyle::setStyle(u"Material"_s);
    _gallery = std::make_unique<Gallery>();
    QVERIFY(_server.start());
    _server.route(u"/"_s, [](const TestHttpRequest &) { return html(u"Home"_s, u"<h1>Home</h1>"_s); });
    _server.route(u"/login"_s, [](const TestHttpRequest &) { return html(u"Login"_s, loginForm); });
    _server.route(u"/session"_s, [](const TestHttpRequest &) { return html(u"Welcome"_s, u"<h1>Welcome</h1>"_s); });
    _origin = u"http://127.0.0.1:"_s + QString::number(_server.port());

    _settings = std::make_unique<QSettings>(_dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    AppStorage storage(*_settings);
    // The dashboard on another origin of the same server: a tab of the login's origin is a
    // service tab of its own.
    const QString dashboard = u"http://localhost:"_s + QString::number(_server.port()) + u"/"_s;
    storage.save(dashboard, u"h"_s, { BrowserTab { u"h"_s, u"Home"_s, dashboard, true } });
    ExperienceSettings experience;
    experience.serviceMappings = { { u"files"_s, u"Files"_s, _origin, u"https://files.tail1234.ts.net"_s } };
    storage.saveExperienceSettings(experience);
    _repository = std::make_unique<VaultRepository>([this] { return _dir.filePath(u"data"_s); });
    _session = std::make_unique<VaultSession>(awaitBlocking(_repository->create(master)));
    connect(&_messages, &MessageChannel::messagePosted, this, [this](const QString &text) { _posted.append(text); });

    _profile = std::make_unique<WebEngineBrowserProfile>(_dir.filePath(u"browser"_s));
    HomeShell::Configuration configuration;
    configuration.repository = _repository.get();
    configuration.session = _session.get();
    HomeShell::Services services;
    services.preferences = _settings.get();
    services.strings = _gallery->scope().strings();
    services.paneFactory = _profile->paneFactory();
    services.credentials = { &_prompts, &_messages, _gallery->scope().dialogs(), 200ms };
    _shell = std::make_unique<HomeShell>(std::move(configuration), std::move(services));

    _window = std::make_unique<QQuickWindow>();
    _window->resize(Gallery::wide);
    QQmlComponent component(&_gallery->engine(), QUrl(u"qrc:/qt/qml/Oakharbor/home/HomeShellView.qml"_s));
    _view.reset(qobject_cast<QQuickItem *>(
        component.createWithInitialProperties({ { u"shell"_s, QVariant::fromValue(_shell.get()) } })));
    QVERIFY2(_view, qPrintable(component.errorString()));
    _view->setParentItem(_window->contentItem());
    _view->setSize(Gallery::wide);
    _window->show();
    _window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(_window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!_shell->loading(), 15000);
}

void TestCredentialSession::cleanupTestCase()
{
    _view.reset();
    _shell.reset();
    QTest::qWait(200);
    _profile.reset();
    _dir.release();
}

bool TestCredentialSession::openPage(const QString &url)
{
    const int before = _shell->tabList().count();
    _shell->_openServiceTab(url);
    if (!QTest::qWaitFor([&] { return _shell->tabList().count() == before + 1 && currentPane(); }, 5000)) {
        qWarning() << "no tab";
        return false;
    }
    if (!QTest::qWaitFor([&] { return _shell->currentTitle() == u"Login" && !_shell->currentLoading(); }, 15000)) {
        qWarning() << "not loaded" << _shell->currentTitle() << _shell->currentLoading() << _shell->currentUrl();
        return false;
    }
    if (!QTest::qWaitFor([&] { return currentWebView(); }, 5000)) {
        qWarning() << "no web view";
        return false;
    }
    currentWebView()->forceActiveFocus();
    // The engine drops keys that come in the first moments of a page: a key release (which is no
    // activity) is sent until the page sees one.
    const uint isolated = QWebEngineScript::ApplicationWorld;
    run(u"window.keySeen = false;"
        "document.addEventListener('keyup', () => { window.keySeen = true; }, { once: true });"_s,
        isolated);
    QTest::mouseClick(_window.get(), Qt::LeftButton, {}, centreOf(u"user"_s));
    for (int attempt = 0; attempt < 200; ++attempt) {
        QTest::keyRelease(_window.get(), Qt::Key_Shift);
        if (run(u"window.keySeen"_s, isolated).toBool())
            return true;
        QTest::qWait(20);
    }
    qWarning() << "no keys" << centreOf(u"user"_s);
    return false;
}

QPoint TestCredentialSession::centreOf(const QString &id) const
{
    const QVariantList centre = run(u"(function () { const box = document.getElementById('"_s + id
        + u"').getBoundingClientRect(); return [box.x + box.width / 2, box.y + box.height / 2]; })()"_s)
                                    .toList();
    QQuickItem *page = currentWebView();
    if (centre.size() != 2 || !page)
        return {};
    return page->mapToScene(QPointF(centre[0].toDouble(), centre[1].toDouble())).toPoint();
}

void TestCredentialSession::typeInto(const QString &id, const QString &text)
{
    QTest::mouseClick(_window.get(), Qt::LeftButton, {}, centreOf(id));
    QTest::qWait(50);
    for (const QChar c : text)
        QTest::keyClick(_window.get(), c.toLatin1());
}

void TestCredentialSession::loginSavedThenFilled()
{
    QVERIFY(openPage(_server.url(u"/login"_s).toString()));
    _prompts.script(true);
    typeInto(u"user"_s, u"alice"_s);
    typeInto(u"pass"_s, u"Pa55-word!"_s);
    // Enter in the password field: the key and the form's submit event report one login.
    QTest::keyClick(_window.get(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(_posted.contains(u"Credentials saved in the encrypted vault."_s), 15000);
    QCOMPARE(_prompts.asked().size(), 1);
    QCOMPARE(_prompts.asked().first().title, u"save_password_question"_s);
    QTRY_COMPARE_WITH_TIMEOUT(_shell->currentTitle(), u"Welcome"_s, 15000);

    // The file opened with the master password, as at the next start.
    const VaultSession reopened = awaitBlocking(_repository->unlock(master));
    QCOMPARE(reopened.data.credentials.size(), 1);
    const VaultCredential saved = reopened.data.credentials.first();
    QCOMPARE(saved.origin, _origin);
    // Named as the dashboard's mapping names the service, not by its address.
    QCOMPARE(saved.name, u"Files"_s);
    QCOMPARE(saved.username, u"alice"_s);
    QCOMPARE(saved.password, u"Pa55-word!"_s);
    QCOMPARE(saved.origins, QStringList { u"https://files.tail1234.ts.net"_s });

    // A new tab on that origin: filled, focused on the password, and not submitted.
    _shell->closeCurrentTab();
    const qsizetype posts = std::count_if(_server.requests().cbegin(), _server.requests().cend(),
        [](const TestHttpRequest &r) { return r.path == u"/session"; });
    QCOMPARE(posts, 1);
    _posted.clear();
    QVERIFY(openPage(_server.url(u"/login?again"_s).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(_posted.contains(u"Credentials prefilled. Press Enter to sign in."_s), 15000);
    QCOMPARE(run(u"document.getElementById('user').value"_s).toString(), u"alice"_s);
    QCOMPARE(run(u"document.getElementById('pass').value"_s).toString(), u"Pa55-word!"_s);
    QTest::qWait(500);
    QCOMPARE(std::count_if(_server.requests().cbegin(), _server.requests().cend(),
                 [](const TestHttpRequest &r) { return r.path == u"/session"; }),
        posts);
    QCOMPARE(_shell->currentTitle(), u"Login"_s);
    _gallery->save(u"credentials"_s, u"prefilled-wide"_s, _window->grabWindow());
}

// Two accounts for the page: the one used last is filled with the password field holding the
// keys, so Enter alone signs in; the toolbar offers the other, which a choice fills instead.
void TestCredentialSession::accountChosenAndEnterSignsIn()
{
    const QList<VaultCredential> kept = _session->data.credentials;
    const auto restore = qScopeGuard([this, kept] { _session->data.credentials = kept; });
    _session->data.credentials = { { u"1700000000000000"_s, u"Files"_s, _origin, u"bob"_s, u"b0b-word"_s, {}, 1 },
        { u"1700000000000001"_s, u"Files"_s, _origin, u"alice"_s, u"Pa55-word!"_s, {}, 2 } };
    const auto posts = [this] {
        return std::count_if(_server.requests().cbegin(), _server.requests().cend(),
            [](const TestHttpRequest &r) { return r.path == u"/session"; });
    };
    const qsizetype before = posts();
    // A tab of the service left open would be reused as it is.
    for (int row = _shell->tabList().count() - 1; row >= 0; --row) {
        if (_shell->tabList().at(row).url.startsWith(_origin))
            _shell->_closeTab(_shell->tabList().at(row).id);
    }
    _posted.clear();
    // Opened as from the dashboard: nothing of the page was clicked, the keys are elsewhere.
    _view->forceActiveFocus();
    _shell->_openServiceTab(_server.url(u"/login?accounts"_s).toString());
    QTRY_VERIFY2_WITH_TIMEOUT(_posted.contains(u"Credentials prefilled. Press Enter to sign in."_s),
        qPrintable(_posted.join(u'|') + u' ' + _shell->currentTitle() + u' ' + _shell->currentUrl()), 15000);
    QCOMPARE(run(u"document.getElementById('user').value"_s).toString(), u"alice"_s);
    QTRY_COMPARE(run(u"document.activeElement && document.activeElement.id"_s).toString(), u"pass"_s);
    QTRY_VERIFY(currentWebView() && currentWebView()->hasActiveFocus());

    // The toolbar's choice of account, through the real prompt host.
    QQuickItem *accounts = nullptr;
    QList<QQuickItem *> items { _view.get() };
    while (!items.isEmpty() && !accounts) {
        QQuickItem *item = items.takeFirst();
        if (item->objectName() == u"accountsButton")
            accounts = item;
        items.append(item->childItems());
    }
    QVERIFY(accounts);
    QTRY_VERIFY(accounts->isVisible());
    QCOMPARE(_shell->credentials()->currentAccounts(), 2);
    QTest::qWait(300);
    _gallery->save(u"credentials"_s, u"accounts-wide"_s, _window->grabWindow());
    _prompts.script(1);
    QTest::mouseClick(_window.get(), Qt::LeftButton, {},
        accounts->mapToScene(accounts->boundingRect().center()).toPoint());
    QTRY_COMPARE(run(u"document.getElementById('user').value"_s).toString(), u"bob"_s);
    QCOMPARE(run(u"document.getElementById('pass').value"_s).toString(), u"b0b-word"_s);
    // The one used last first.
    QCOMPARE(_prompts.asked().last().options, (QStringList { u"alice"_s, u"bob"_s }));
    QTRY_VERIFY(currentWebView()->hasActiveFocus());

    QTest::keyClick(_window.get(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(_shell->currentTitle(), u"Welcome"_s, 15000);
    QCOMPARE(posts(), before + 1);
    QCOMPARE(_server.requests().last().body, QByteArray("username=bob&password=b0b-word"));
    _shell->closeCurrentTab();
}

void TestCredentialSession::publicHttpHostIsLeftAlone()
{
    const QString origin = u"http://"_s + publicHost + u':' + QString::number(_server.port());
    // Even a credential stored for that very origin is not filled there.
    _session->data.credentials.append({ u"1"_s, u"Public"_s, origin, u"bob"_s, u"pw"_s, {} });
    const qsizetype asked = _prompts.asked().size();
    _posted.clear();
    QVERIFY(openPage(origin + u"/login"_s));
    QTest::qWait(200 * 8);
    QCOMPARE(run(u"document.getElementById('user').value"_s).toString(), QString());
    QVERIFY(_posted.isEmpty());

    // The page reports the login; the shell does not take it.
    QSignalSpy reported(_shell.get(), &HomeShell::loginSubmitted);
    typeInto(u"user"_s, u"carol"_s);
    typeInto(u"pass"_s, u"secret"_s);
    QTest::keyClick(_window.get(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!reported.isEmpty(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(_shell->currentTitle(), u"Welcome"_s, 15000);
    QTest::qWait(300);
    QCOMPARE(_prompts.asked().size(), asked);
    QVERIFY(_posted.isEmpty());
    QCOMPARE(_session->data.credentials.size(), 2);
}

int main(int argc, char *argv[])
{
    // The public-looking host name leads to the loopback server; nothing leaves the machine.
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --host-resolver-rules=\"MAP "
        + publicHost.toLatin1() + " 127.0.0.1\"";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    TestCredentialSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_credential_session.moc"
