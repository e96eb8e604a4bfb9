// The Homepage administration's screens in the gallery, wide and narrow, light and dark: the
// manager loading, failing and loaded (against the fixture agent on loopback), the service editor
// adding and editing with an address test's result, the order dialog, the backups and the agent
// setup.
#include "app/app_scope.h"
#include "core/await_blocking.h"
#include "gallery.h"
#include "homepage_admin/homepage_agent_setup_dialog.h"
#include "homepage_admin/homepage_backup_dialog.h"
#include "homepage_admin/homepage_manager_page.h"
#include "homepage_admin/homepage_order_dialog.h"
#include "homepage_admin/homepage_service_editor.h"
#include "support/fixture_agent.h"
#include "support/paired_agent.h"
#include "support/temp_settings.h"
#include "support/utc_time.h"
#include "vault/vault_repository.h"

#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTest>

// Renders each admin screen in a fixed state and saves it as a picture, while checking that the
// items expected in that state are on show. Every test function runs once for each data row, and a
// row pairs a state with a window size and a theme from variants(). The test builds a page or
// dialog controller, brings it to its state without the user interface, then hands it to the one
// Gallery that all rows share, which loads the QML around it. The callback given to render works
// on the live scene before the picture is taken. The row's tag then names the picture.
OAK_GALLERY_IMPORT_PLUGINS()

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The 32-character token that the fixture agents are built with. The loaded rows and the
// fingerprint view present the same one, so the two sides must stay equal.
const QByteArray token = "0123456789abcdef0123456789abcdef";

// A household's dashboard: three groups, one holding a group two deep, a widget, containers with
// and without hints.
OrderedJson dashboard()
{
    // The raw literal keeps the \n in Jellyfin's description as two characters, which the JSON
    // parser then turns into line breaks. The order matters too: the editing view takes the first
    // service of the first group, and the order view moves the group at index 2.
    return OrderedJson::parse(R"({"revision":"r1","groups":[
        {"name":"Media","services":[
          {"id":"media-jellyfin","group":"Media","name":"Jellyfin","href":"http://192.168.1.10:8096/",
           "description":"Films and series\nfor the whole family\n","icon":"jellyfin.png","container":"jellyfin",
           "hasWidget":true,"inherited":["href","icon"]},
          {"id":"media-audiobookshelf","group":"Media","name":"Audiobookshelf","href":"http://192.168.1.10:13378/",
           "description":"","icon":"audiobookshelf.png","container":"audiobookshelf"},
          {"id":"media-komga","group":"Media","name":"Komga","href":"http://192.168.1.10:25600/",
           "description":"Comics","icon":"komga.png","container":""}]},
        {"name":"Downloads","services":[
          {"id":"downloads-qbittorrent","group":"Downloads","name":"qBittorrent","href":"http://192.168.1.10:8080/",
           "description":"Torrents behind the VPN","icon":"qbittorrent.png","container":"qbittorrentvpn","hasWidget":true},
          {"id":"downloads-sonarr","group":"Downloads","name":"Sonarr","href":"http://192.168.1.10:8989/",
           "description":"","icon":"sonarr.png","container":"sonarr"}]},
        {"name":"Home","services":[
          {"id":"home-ha","group":"Home","name":"Home Assistant","href":"http://192.168.1.10:8123/",
           "description":"Lights and heating","icon":"home-assistant.png","container":"home-assistant"}]}],
      "nestedGroups":[
        {"name":"Indexers","path":["Downloads","Indexers"],"services":[
          {"id":"downloads-prowlarr","group":"Indexers","groupPath":["Downloads","Indexers"],"name":"Prowlarr",
           "href":"http://192.168.1.10:9696/","description":"","icon":"prowlarr.png","container":"prowlarr"}]},
        {"name":"Private","path":["Downloads","Indexers","Private"],"services":[
          {"id":"downloads-jackett","group":"Private","groupPath":["Downloads","Indexers","Private"],"name":"Jackett",
           "href":"http://192.168.1.10:9117/","description":"","icon":"jackett.png","container":""}]}]})");
}

OrderedJson containers()
{
    // Only immich carries homepageName and homepageGroup, the hints that the adding view wants to
    // picture, and nextcloud is the one container that is not running.
    return OrderedJson::parse(R"([
        {"id":"1","name":"jellyfin","image":"jellyfin/jellyfin","state":"running","publishedPorts":[8096]},
        {"id":"2","name":"immich","image":"immich/server","state":"running","homepageName":"Photos",
         "homepageGroup":"Media","publishedPorts":[2283]},
        {"id":"3","name":"nextcloud","image":"nextcloud","state":"exited","publishedPorts":[443]}])");
}

QString refusedHttps()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return u"https://127.0.0.1:"_s + QString::number(server.serverPort()) + u'/';
}

// Items are found through the visual tree: the gallery parents the view by item only, and the
// dialogs live in the window's overlay.
QQuickItem *findIn(QQuickItem *item, const QString &name)
{
    // The item itself is tested before its children, depth first, so the outermost match wins.
    // Visibility plays no part here: a hidden item is returned as well, and callers check
    // isVisible themselves.
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findIn(child, name))
            return found;
    }
    return nullptr;
}

// Searches the visible Quick windows in turn and returns the first match, or null when no window
// has one. Hidden windows are skipped so that an item in a window not on show cannot be mistaken
// for the one being pictured.
QQuickItem *findItem(const QString &name)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (!quick || !quick->isVisible())
            continue;
        if (QQuickItem *found = findIn(quick->contentItem(), name))
            return found;
    }
    return nullptr;
}

// Four variants in this order: wide-light, narrow-light, wide-dark, narrow-dark. The name ends up
// in the row tag and so in the picture's name.
QList<std::tuple<QString, QSize, bool>> variants()
{
    QList<std::tuple<QString, QSize, bool>> all;
    for (const bool dark : { false, true }) {
        for (const auto &[width, size] : { std::pair { u"wide"_s, Gallery::wide }, { u"narrow"_s, Gallery::narrow } })
            all.append({ width % u'-' % (dark ? u"dark"_s : u"light"_s), size, dark });
    }
    return all;
}

} // namespace

class TestHomepageAdminGallery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The style has to be chosen before any Qt Quick Controls QML is loaded, hence ahead of
        // the gallery. The language is fixed so that the texts do not follow the machine's locale.
        QQuickStyle::setStyle(u"Material"_s);
        _gallery = std::make_unique<Gallery>();
        _gallery->setLanguage(u"en"_s);
    }

    void cleanupTestCase() { _gallery.reset(); }

    void manager_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        // Three states by four variants make 12 rows, tagged like "loaded-narrow-dark".
        for (const QString &state : { u"loading"_s, u"error"_s, u"loaded"_s }) {
            for (const auto &[variant, size, dark] : variants())
                QTest::newRow(qPrintable(state % u'-' % variant)) << state << size << dark;
        }
    }

    // The page over the shell: a load that does not end, an agent that refuses the token, and
    // a dashboard of three groups.
    void manager()
    {
        QFETCH(QString, state);
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        _gallery->setDark(dark);
        // The agent is declared before the pairing built on it and the page further down, so it is
        // destroyed after both.
        FixtureAgent agent(token);
        PairedAgent paired(agent);
        QVERIFY(paired.start());
        // Filled in before page.start(), so that the first load already finds the dashboard and
        // the containers.
        agent.configuration = dashboard();
        agent.containers = containers();
        VaultSession session;
        // The first address refuses connections, so only the second, on the fixture, can give an
        // answer. The state is chosen here alone: the slow address keeps the page loading, and a
        // wrong token makes the agent turn it away.
        session.data.homepageAgent = HomepageAgentConnection { refusedHttps(),
            (state == u"loading" ? agent.slowUrl() : agent.url()).toString(),
            state == u"error" ? u"not-the-token"_s : QString::fromLatin1(token) };
        HomepageManagerPage::Services services;
        services.prompts = _gallery->scope().prompts();
        services.dialogs = _gallery->scope().dialogs();
        services.messages = _gallery->scope().messages();
        services.strings = _gallery->scope().strings();
        // In the loading rows the request is still pending when the picture is taken, so this
        // limit has to outlast the rendering.
        services.agentRequestTimeout = 5s;
        HomepageManagerPage page(services, session, { u"http://192.168.1.10:3000/"_s, {}, {}, {}, {} });
        page.setAvailableWidth(size.width());
        page.start();
        // The slow address gives no answer to wait for. The other two states must have finished
        // loading, or the picture would show the progress indicator.
        if (state != u"loading")
            QTRY_VERIFY(!page.loading());
        const QImage image = _gallery->render(QUrl(u"qrc:/qt/qml/Oakharbor/homepage_admin/HomepageManagerPageView.qml"_s),
            size, { { u"page"_s, QVariant::fromValue(&page) } }, [&] {
                // Each state has an item of its own, so finding it visible proves that the view
                // chose the right branch. A failed check inside this lambda leaves only the
                // lambda: the test is marked as failed, but the function carries on below.
                QQuickItem *shown = findItem(state == u"loading" ? u"managerLoading"_s
                        : state == u"error"                     ? u"managerError"_s
                                                                : u"groupList"_s);
                QVERIFY(shown && shown->isVisible());
                if (state == u"loaded") {
                    // Exactly one of the two is on show: at 600 pixels the backups button, at 599
                    // the menu button.
                    QCOMPARE(findItem(u"backupsButton"_s)->isVisible(), size.width() >= 600);
                    QCOMPARE(findItem(u"managerMenuButton"_s)->isVisible(), size.width() < 600);
                }
            });
        // Closed while the session and the agent it works with still exist.
        page.close();
        QVERIFY(!image.isNull());
        _gallery->save(u"homepage-manager"_s, QString::fromLatin1(QTest::currentDataTag()), image);
    }

    void dialogs_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        // Nine views by four variants make 36 rows. The part before the first hyphen selects the
        // kind of dialog and the name its pictures are filed under, so a new view of an existing
        // dialog should keep that prefix.
        for (const QString &view : { u"editor-add"_s, u"editor-edit"_s, u"editor-no-docker"_s, u"order"_s, u"backups"_s,
                 u"backups-empty"_s, u"setup"_s, u"setup-help-error"_s, u"setup-fingerprint"_s }) {
            for (const auto &[variant, size, dark] : variants())
                QTest::newRow(qPrintable(view % u'-' % variant)) << view << size << dark;
        }
    }

    // Each dialog as the dialog host shows it: a box from 600 pixels, the whole window below.
    void dialogs()
    {
        QFETCH(QString, view);
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        _gallery->setDark(dark);
        AppScope &scope = _gallery->scope();
        // Declared before the dialog, so the groups handed to it outlive it.
        const HomepageConfiguration configuration = HomepageConfiguration::fromJson(dashboard());
        // Owns whichever controller the branches below build. The dialog host only gets a plain
        // pointer, so this has to stay alive until the rendering is over.
        std::unique_ptr<DialogController> dialog;

        if (view.startsWith(u"editor")) {
            const bool editing = view == u"editor-edit";
            HomepageServiceEditor::Inputs inputs;
            // Only the editing view passes a service and its mapping; the adding views leave both
            // unset. The first service is Jellyfin, which the mapping's name and address must
            // match.
            if (editing) {
                inputs.service = configuration.groups.first().services.first();
                inputs.mapping = ServiceEndpointMapping { u"1"_s, u"Jellyfin"_s, u"http://192.168.1.10:8096"_s,
                    u"https://jellyfin.tail1234.ts.net"_s };
            }
            // Offers the top-level groups only: Media, Downloads and Home, but not the nested
            // Indexers and Private.
            for (const HomepageGroup &group : configuration.groups)
                inputs.groups.append(group.name);
            // A server without Docker: nothing to choose, and the agent's reason instead.
            if (view == u"editor-no-docker") {
                inputs.containersUnavailable = u"La liste Docker est temporairement indisponible."_s;
            } else {
                for (const OrderedJson &container : containers())
                    inputs.containers.append(DockerContainerSummary::fromJson(container));
            }
            inputs.serverHost = u"192.168.1.10"_s;
            // Stands in for the network: whatever the address, adding reports success after 14 ms
            // and editing a failure after 5000 ms. The flag is captured by value because the
            // editor keeps this function beyond the block where the flag lives.
            inputs.testEndpoint = [editing](QString) -> QCoro::Task<HomepageEndpointTest> {
                co_return HomepageEndpointTest { !editing, editing ? 5000ms : 14ms };
            };
            auto editor = std::make_unique<HomepageServiceEditor>(
                std::move(inputs), HomepageServiceEditor::Services { scope.dialogs(), scope.strings() });
            if (editing) {
                // Waits for the test to end, so that its result is already in the dialog when the
                // picture is taken. Editing tests the remote address, adding the local one.
                awaitBlocking(editor->_test(editor->remoteHref(), u"remote"_s));
            } else if (view == u"editor-no-docker") {
                editor->setName(u"Wiki"_s);
                editor->setHref(u"http://192.168.1.10:3210/"_s);
            } else {
                editor->chooseContainer(2); // immich, with its hints
                editor->setRemoteHref(u"https://photos.tail1234.ts.net"_s);
                // No local address is typed in this view: the test takes what the editor holds
                // after the container was chosen, so the choice has to come first.
                awaitBlocking(editor->_test(editor->href(), u"local"_s));
                editor->setDescription(u"Family photos"_s);
            }
            dialog = std::move(editor);
        } else if (view == u"order") {
            auto order = std::make_unique<HomepageOrderDialog>(configuration.groups, configuration.nestedGroups);
            // Index 2 is Home; one step up puts it between Media and Downloads, so the picture
            // shows a changed order.
            order->moveGroup(2, -1);
            dialog = std::move(order);
        } else if (view.startsWith(u"backups")) {
            QList<HomepageBackup> backups;
            QStringList dates;
            if (view == u"backups") {
                // A fixed moment, so that the pictures do not change from day to day.
                const QDateTime now = utcDateTime(QDate(2025, 3, 14), QTime(21, 7));
                // Each backup is 25 hours older than the one before: 14 March 21:07, 13 March
                // 20:07, and so on to 11 March 18:07 UTC. The last value falls by 97 each time,
                // from 4213 to 3922.
                for (int index = 0; index < 4; ++index) {
                    backups.append({ u"backup-"_s + QString::number(index), now.addSecs(-index * 86400 - index * 3600),
                        4213 - index * 97 });
                    // The two lists run in parallel, so each date is added right after its backup.
                    // For the empty view both stay empty.
                    dates.append(HomepageManagerPage::_formatDate(u"en"_s, backups.last().createdAt.toLocalTime()));
                }
            }
            dialog = std::make_unique<HomepageBackupDialog>(backups, dates);
        } else {
            auto setup = std::make_unique<HomepageAgentSetupDialog>(u"https://nas.tail1234.ts.net/"_s,
                u"http://192.168.1.10:3000/"_s, std::nullopt, HomepageAgentSetupDialog::Services {});
            if (view == u"setup-help-error") {
                setup->setToken(u"cut-short-token"_s);
                // The short token ends the attempt with an error code, not a sentence, which is
                // what the comparison expects.
                awaitBlocking(setup->_testAndSave());
                QCOMPARE(setup->errorMessage(), u"token_incomplete"_s);
            }
            // A typed address whose certificate this device does not trust yet.
            FixtureAgent agent(token);
            agent.useTls(PairedAgent::tls());
            if (view == u"setup-fingerprint") {
                QVERIFY(agent.start());
                // Emptying the remote address given to the constructor leaves the local one, on
                // the TLS fixture, as the only address to try.
                setup->setUrl(QString());
                setup->setLocalUrl(agent.url().toString());
                setup->setToken(QString::fromLatin1(token));
                awaitBlocking(setup->_testAndSave());
                // The fingerprint must be in the dialog by now: the agent goes out of scope at the
                // end of this branch, before anything is rendered.
                QVERIFY(!setup->pendingFingerprint().isEmpty());
            }
            dialog = std::move(setup);
        }

        const QImage image = _gallery->render(QUrl(u"qrc:/qt/qml/Oakharbor/app/DialogHostView.qml"_s), size,
            { { u"dialogs"_s, QVariant::fromValue(scope.dialogs()) } }, [&] {
                // The task from show lasts as long as the dialog is open, so waiting for it here
                // would block the picture. It is connected to an empty continuation instead, with
                // the dialog as its context.
                QCoro::connect(scope.dialogs()->show(dialog.get()), dialog.get(), [] {});
                if (view == u"setup-help-error") {
                    // The host needs a moment to create the dialog's items, so the button is
                    // waited for. Its clicked signal is then invoked directly, which needs no
                    // pointer position.
                    QTRY_VERIFY(findItem(u"whereToken"_s));
                    QTest::qWait(50);
                    QMetaObject::invokeMethod(findItem(u"whereToken"_s), "clicked");
                    QTRY_VERIFY(findItem(u"tokenHelp"_s)->isVisible());
                }
            });
        // Destroyed before the image is checked, so a failed check cannot leave the dialog behind
        // while the shared gallery moves on to the next row.
        dialog.reset();
        QVERIFY(!image.isNull());
        // Splits the tag at the view's first word: "setup-help-error-wide-light" is saved under
        // "homepage-setup" as "help-error-wide-light", the 5 letters and the hyphen being cut off.
        // "order-wide-dark" becomes "wide-dark" under "homepage-order".
        _gallery->save(u"homepage-"_s + view.section(u'-', 0, 0),
            QString::fromLatin1(QTest::currentDataTag()).mid(view.section(u'-', 0, 0).size() + 1), image);
    }

private:
    // Made once in initTestCase and shared by all rows, so what one row sets stays for the next;
    // that is why each row sets the theme anew.
    std::unique_ptr<Gallery> _gallery;
};

OAK_GALLERY_MAIN(TestHomepageAdminGallery)
#include "tst_homepage_admin_gallery.moc"
