// The transfer page and the setup screen's import, driven as a user would through their dialogs,
// against real hosts and a real vault file; the other device is a second service in this process.
#include "app/app_strings.h"
#include "core/await_blocking.h"
#include "platform/fake_network_interfaces.h"
#include "services/app_storage.h"
#include "support/scripted_prompt_service.h"
#include "transfer_test_support.h"
#include "vault/setup_screen.h"
#include "vault/vault_repository.h"
#include "vault/vault_transfer_page.h"

#include <QImage>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Device creates its vault with this password and the tests type the same one into the password
// dialog, so the two must stay equal for a share to get past that first question.
const QString master = u"correct horse battery"_s;

// The name is built from the id, so id 9 gives "Service 9". After a merge the name therefore shows
// which side's entry survived, and an expected list written out by hand has to spell it the same
// way.
VaultCredential credential(const QString &id, const QString &origin, const QString &username,
    const QString &password, QStringList origins = {})
{
    return { id, u"Service "_s + id, origin, username, password, std::move(origins) };
}

// A device: its vault folder and settings, an unlocked session, and what the transfer needs.
struct Device
{
    // Declared first because the settings and the repository take their paths from it. Members are
    // destroyed in reverse order, so the folder is removed only after both of them are gone.
    QTemporaryDir dir;
    QSettings settings { dir.filePath(u"settings.ini"_s), QSettings::IniFormat };
    // The lambda captures this and asks for the folder when called, so a Device has to stay at one
    // address for its whole life.
    VaultRepository repository { [this] { return dir.path(); } };
    FakeNetworkInterfaces interfaces;
    ScriptedPromptService prompts;
    ScriptedDialogHost dialogs;
    VaultSession session;

    // Blocks until the vault file exists, so a test can use the session at once. With false there
    // is no vault and the session stays default-constructed, which is the starting point the setup
    // tests need.
    explicit Device(bool withVault = true)
    {
        if (withVault)
            session = awaitBlocking(repository.create(master));
    }

    // The result points into this Device, so the Device must outlive the page or setup screen that
    // gets it. With true the offered address is fixed to loopback and no choice arises. With false
    // only the listening address is fixed, which leaves the page to pick the offered one from the
    // interfaces, as addressChoice needs.
    VaultTransferServices services(bool loopbackOnly = true)
    {
        VaultTransferServices services;
        services.preferences = &settings;
        services.prompts = &prompts;
        services.dialogs = &dialogs;
        services.interfaces = &interfaces;
        if (loopbackOnly)
            services.options.address = QHostAddress(QHostAddress::LocalHost);
        else
            services.options.bindAddress = QHostAddress(QHostAddress::LocalHost);
        return services;
    }

    // Changes to session.data stay in memory until this runs. Call it after preparing the session
    // and before the page acts, so that the vault file and the session agree.
    void save() { awaitBlocking(repository.save(session)); }
};

// The other device's side: scans and pulls or pushes.
struct Scanner
{
    // Must stay above the service, whose initializer takes it.
    FakeNetworkInterfaces interfaces;
    VaultTransferService service { interfaces };
};

// Decodes the text the dialog carries instead of asking the host for its invitation, so each
// transfer also proves that the shown code is complete. The dialog must still be alive when this
// is called.
VaultTransferInvitation invitationOf(const TransferQrDialog &dialog)
{
    return VaultTransferInvitation::decode(dialog.invitation());
}

} // namespace

// Drives pages and screens through a queue of scripted dialog answers. Each slot builds its own
// Device, queues one answer per dialog in the order the flow opens them, then starts the flow and
// waits with QTRY macros, because the flow goes on in later turns of the event loop. Answers
// either act at once, such as typing the password, or keep the dialog open and hand it to a
// QPointer, which also shows when it has been destroyed. Vault contents are checked through the
// session or by unlocking the file again, configuration through AppStorage.
class TestTransferPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Cancelling and an empty password both end without a message; only a wrong password is
    // reported. The password column plays no part in the cancelled row.
    void shareStops_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("message");
        QTest::newRow("cancelled") << QString() << true << QString();
        QTest::newRow("empty password") << QString() << false << QString();
        QTest::newRow("wrong password")
            << u"not the password"_s << false << u"Mot de passe maître incorrect."_s;
    }

    // Without the right password nothing is hosted and no code is shown.
    void shareStops()
    {
        QFETCH(QString, password);
        QFETCH(bool, cancel);
        QFETCH(QString, message);
        Device device;
        VaultTransferPage page(device.repository, device.session, device.services());
        if (cancel)
            device.dialogs.script([](DialogController *dialog) { dialog->close(); });
        else
            device.dialogs.script(typePassword(password));
        page.share();
        // In the rows that expect no message this can pass on the first look, before the flow has
        // run, so it proves little there without the wait that follows.
        QTRY_COMPARE(page.message(), message);
        // Gives a dialog that should not come the time to appear before the count is taken.
        QTest::qWait(50);
        // The one dialog is the password question; a second would mean the flow went on to the
        // content question.
        QCOMPARE(device.dialogs.shown().size(), 1);
        QVERIFY(!page.busy());
    }

    // The content dialog: without an agent access its box is off and cannot be ticked; with every
    // box off, Continue does nothing.
    void contentChoices()
    {
        Device device;
        device.session.data.credentials.append(credential(u"1"_s, u"https://a.example"_s, u"u"_s, u"p"_s));
        device.save();
        VaultTransferPage page(device.repository, device.session, device.services());
        QPointer<TransferContentDialog> content;
        device.dialogs.script(typePassword(master));
        // The content dialog is kept open instead of accepted, so that its boxes can be tried one
        // by one.
        device.dialogs.script(keep(content));
        page.share();
        QTRY_VERIFY(content);
        QCOMPARE(content->credentialCount(), 1);
        QVERIFY(!content->agentAvailable());
        // The starting state: credentials and configuration ticked, agent access not, since the
        // session holds none.
        QVERIFY(content->includeCredentials() && content->includeConfiguration() && !content->includeAgent());
        // The setter has to ignore the request by itself, as a call from code does not pass
        // through a disabled box.
        content->setIncludeAgent(true);
        QVERIFY(!content->includeAgent());
        content->setIncludeCredentials(false);
        content->setIncludeConfiguration(false);
        QVERIFY(!content->canContinue());
        // Accepting with nothing ticked must leave the dialog open, or an empty transfer would be
        // offered.
        content->accept();
        QVERIFY(!content->isClosed());
        content->reject();
        // The pointer turns null when the dialog is destroyed, so this waits for its end and not
        // just for its closing.
        QTRY_VERIFY(!content);
        QCOMPARE(page.message(), QString());
    }

    // Share: the other device pulls with the code's link; the code closes itself and the page says
    // so. What went over is what the vault file and the settings hold.
    void share()
    {
        Device device;
        device.session.data.credentials.append(
            credential(u"1"_s, u"https://a.example"_s, u"alice"_s, u"pw1"_s));
        device.session.data.homepageAgent
            = HomepageAgentConnection { u"https://agent.example"_s, {}, u"token"_s };
        device.save();
        // The home address lives in the settings, not in the vault, so save() does not cover it.
        AppStorage(device.settings).saveHomeUrl(u"https://nas.example/"_s);
        VaultTransferPage page(device.repository, device.session, device.services());
        QPointer<TransferQrDialog> qr;
        // Three answers for three dialogs, in this order: the password, the content question taken
        // with its starting choices, and the code, which stays open to be read.
        device.dialogs.script(typePassword(master));
        device.dialogs.script(accept());
        device.dialogs.script(keep(qr));
        page.share();
        QTRY_VERIFY(qr);
        // The page counts as busy for as long as the code waits for the other device.
        QVERIFY(page.busy());
        QCOMPARE(qr->title(), u"scan_from_new_device"_s);
        QCOMPARE(qr->help(), u"qr_expiry"_s);
        QVERIFY(qr->showEndpoint());
        QVERIFY(qr->endpoint().startsWith(u"127.0.0.1:"_s));
        // The code lives 180 seconds. The lower bound leaves nearly ten seconds for a slow machine
        // to get here; a value above 180 would mean a wrong deadline.
        QVERIFY(qr->secondsLeft() > 170 && qr->secondsLeft() <= 180);
        QVERIFY(!qr->canOpenFirewallSettings());
        QVERIFY(qr->qrImage().startsWith(u"data:image/png;base64,"_s));

        Scanner scanner;
        const VaultTransferBundle received = awaitBlocking(scanner.service.pull(invitationOf(*qr)));
        QCOMPARE(received.credentials, device.session.data.credentials);
        QCOMPARE(received.homepageAgent, device.session.data.homepageAgent);
        // Stands before the dereference below: a failed QVERIFY leaves the slot, so an absent
        // configuration gives a test failure and not a crash.
        QVERIFY(received.configuration);
        QCOMPARE(received.configuration->homeUrl, u"https://nas.example/"_s);
        // Nothing in the test closes the code, so its end can only come from the finished
        // transfer.
        QTRY_VERIFY(!qr);
        QTRY_COMPARE(page.message(), u"vault_transferred"_s);
        QVERIFY(!page.busy());
    }

    // Each row ends the share by a different route, and all of them must lead to the same quiet
    // end.
    void shareCancelled_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel button") << u"cancel"_s;
        QTest::newRow("Escape or a press outside") << u"close"_s;
        QTest::newRow("page gone (the vault locked)") << u"page"_s;
    }

    // Closing the code before anyone scanned it, in any way, leaves no message, and nothing
    // listens any more.
    void shareCancelled()
    {
        QFETCH(QString, how);
        Device device;
        // Held by pointer so that the last row can destroy the page while its code is open; the
        // device and its dialog host live on and can be checked afterwards.
        auto page = std::make_unique<VaultTransferPage>(device.repository, device.session, device.services());
        QPointer<TransferQrDialog> qr;
        device.dialogs.script(typePassword(master));
        device.dialogs.script(accept());
        device.dialogs.script(keep(qr));
        page->share();
        QTRY_VERIFY(qr);
        // Read now, because the dialog and its invitation are gone once the code closes.
        const auto port = quint16(invitationOf(*qr).url.port());
        // Tries a fresh connection on each call. The system completes the handshake for a
        // listening port by itself, so success shows that the port is open without the host having
        // to answer anything.
        const auto listening = [port] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(500);
        };
        // Without this check the later one could pass for the wrong reason, such as a port that
        // was never open.
        QVERIFY(listening());
        if (how == u"cancel")
            qr->reject();
        else if (how == u"close")
            qr->close(); // what the dialog host does on Escape or a press outside
        else
            page.reset();
        QTRY_VERIFY(!qr);
        // Retried because the port may be released a little after the dialog is gone.
        QTRY_VERIFY(!listening());
        QVERIFY(device.dialogs.open().isEmpty());
        // In the row that destroys the page there is no page left to ask.
        if (page) {
            QTRY_VERIFY(!page->busy());
            QCOMPARE(page->message(), QString());
        }
    }

    // An invalid choice means that no question is expected, 1 is the index of the second address,
    // and false dismisses the question. An empty endpoint means that no code may appear, as when
    // two addresses are offered and the user picks neither.
    void addressChoice_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QVariant>("choice");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("one address, no question")
            << QStringList { u"192.168.1.20"_s } << QVariant() << u"192.168.1.20"_s;
        QTest::newRow("two, the second chosen")
            << QStringList { u"192.168.1.20"_s, u"10.0.0.5"_s } << QVariant(1) << u"10.0.0.5"_s;
        QTest::newRow("two, dismissed")
            << QStringList { u"192.168.1.20"_s, u"10.0.0.5"_s } << QVariant(false) << QString();
        QTest::newRow("none") << QStringList {} << QVariant() << QString();
    }

    // The address offered: the only one, or the user's choice. The hosts listen on loopback only;
    // nothing is sent to the addresses of this table.
    void addressChoice()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QVariant, choice);
        QFETCH(QString, endpoint);
        Device device;
        // Assigned into the member and not kept in a separate object, since services() hands out
        // the member's address.
        device.interfaces = FakeNetworkInterfaces::withAddresses(addresses);
        if (choice.isValid())
            device.prompts.script(choice);
        // With false the offered address is left open; the default would set loopback and the
        // interfaces' addresses would not decide anything.
        VaultTransferPage page(device.repository, device.session, device.services(false));
        QPointer<TransferQrDialog> qr;
        device.dialogs.script(typePassword(master));
        device.dialogs.script(accept());
        // Queued only when a code is expected. Otherwise it would never be used, and the wait for
        // an empty queue below would time out.
        if (!endpoint.isEmpty())
            device.dialogs.script(keep(qr));
        page.share();
        if (endpoint.isEmpty()) {
            // Not being busy could also be true before the flow has done its work; the empty queue
            // shows that the password and content dialogs were both answered.
            QTRY_VERIFY(!page.busy() && device.dialogs.remaining() == 0);
            QTest::qWait(50);
            // Having no address is reported, while dismissing the question is the user's own
            // choice and stays silent.
            QCOMPARE(page.message(), addresses.isEmpty() ? u"Aucun réseau local disponible."_s : QString());
            QCOMPARE(device.dialogs.shown().size(), 2);
        } else {
            QTRY_VERIFY(qr);
            QVERIFY(qr->endpoint().startsWith(endpoint + u':'));
            qr->reject();
        }
        // The question comes only with two addresses or more: the rows with none and with one ask
        // nothing.
        QCOMPARE(device.prompts.asked().size(), addresses.size() > 1 ? 1 : 0);
        if (addresses.size() > 1) {
            QCOMPARE(device.prompts.asked().first().options, addresses);
            // The details are the interfaces' names, in the same order as the addresses, so each
            // option can be told apart by its network.
            QCOMPARE(device.prompts.asked().first().optionDetails, (QStringList { u"eth0"_s, u"eth1"_s }));
        }
    }

    // Receive: the other device pushes; the code closes, the import dialog counts what is new and
    // what updates a stored credential, and the merge replaces that one in place.
    void receiveAndImport()
    {
        Device device;
        device.session.data.credentials = {
            credential(u"1"_s, u"https://a.example"_s, u"bob"_s, u"old"_s),
            credential(
                u"2"_s, u"http://192.168.1.10:8080"_s, u"alice"_s, u"old"_s, { u"https://b.example"_s }),
        };
        device.save();
        VaultTransferPage page(device.repository, device.session, device.services());
        QPointer<TransferQrDialog> qr;
        QPointer<TransferImportDialog> import;
        // No password is queued here: receiving shows the code first and sends nothing from this
        // vault.
        device.dialogs.script(keep(qr));
        device.dialogs.script(keep(import));
        page.receiveWithQr();
        QTRY_VERIFY(qr);
        QCOMPARE(qr->title(), u"receive_on_device"_s);
        QCOMPARE(qr->help(), u"source_scan_help"_s);

        VaultTransferBundle bundle;
        // Same user name as the stored entry 2, and a main origin found only in that entry's
        // further origins. The id differs, so the match cannot come from the id.
        bundle.credentials = { credential(
            u"9"_s, u"https://b.example"_s, u"alice"_s, u"new"_s, { u"https://c.example"_s }) };
        Scanner scanner;
        awaitBlocking(scanner.service.push(invitationOf(*qr), bundle));
        QTRY_VERIFY(import);
        // The code closes once the bundle is in: in the same turn as the import, or the next.
        QTRY_VERIFY(!qr);
        QCOMPARE(import->total(), 1);
        QCOMPARE(import->newCount(), 0);
        QCOMPARE(import->updated(), 1);
        QVERIFY(!import->hasAgent() && !import->hasConfiguration());
        AppStrings english(u"en"_s);
        // The dialog gives only numbers and the sentence comes from the string table, so the
        // wording is checked here with the same three values.
        QCOMPARE(english.format(u"import_summary"_s,
                     { { u"total"_s, import->total() }, { u"newCount"_s, import->newCount() },
                         { u"updated"_s, import->updated() } }),
            u"1 credential(s): 0 new, 1 updated. Other entries will be kept."_s);
        import->accept();
        QTRY_COMPARE(page.message(), u"import_complete"_s);

        const QList<VaultCredential> expected {
            credential(u"1"_s, u"https://a.example"_s, u"bob"_s, u"old"_s),
            { u"9"_s, u"Service 9"_s, u"https://b.example"_s, u"alice"_s, u"new"_s,
                { u"http://192.168.1.10:8080"_s, u"https://c.example"_s } },
        };
        QCOMPARE(device.session.data.credentials, expected);
        // Saved under this device's key.
        QCOMPARE(awaitBlocking(device.repository.unlock(master)).data.credentials, expected);
    }

    // The number selects both the device's state and the bundle in the slot, and the checks in its
    // switch; a new row needs all of these.
    void importChoices_data()
    {
        QTest::addColumn<int>("fixture");
        QTest::newRow("two received with one user name and origin") << 0;
        QTest::newRow("nothing to import") << 1;
        QTest::newRow("agent access replaces this device's") << 2;
        QTest::newRow("agent access and configuration added") << 3;
    }

    // The import dialog's counts and boxes, and what the merge keeps.
    void importChoices()
    {
        QFETCH(int, fixture);
        Device device;
        if (fixture == 2)
            device.session.data.homepageAgent
                = HomepageAgentConnection { u"https://old-agent"_s, {}, u"old"_s };
        VaultTransferBundle bundle;
        // Two entries with different ids and passwords that count as the same login, arriving
        // together in one bundle.
        if (fixture == 0)
            bundle.credentials = { credential(u"1"_s, u"https://a.example"_s, u"u"_s, u"first"_s),
                credential(u"2"_s, u"https://a.example"_s, u"u"_s, u"second"_s) };
        // Fixtures 2 and 3 bring the same agent access; they differ in whether the device already
        // has one. Fixture 1 passes by every branch, so its bundle stays empty.
        if (fixture >= 2)
            bundle.homepageAgent
                = HomepageAgentConnection { u"https://agent"_s, u"http://192.168.1.5:3001"_s, u"t"_s };
        if (fixture == 3) {
            VelmoraTransferConfiguration configuration;
            configuration.homeUrl = u"https://home.example/"_s;
            configuration.locale = u"pt"_s;
            bundle.configuration = configuration;
        }
        VaultTransferPage page(device.repository, device.session, device.services());
        QPointer<TransferImportDialog> import;
        device.dialogs.script(keep(import));
        // Starts the import directly, without a transfer. The task is not awaited, because it
        // cannot finish until the test has answered the dialog below.
        QCoro::connect(page._import(bundle), &page, [] {});
        QTRY_VERIFY(import);
        switch (fixture) {
        case 0:
            // The counts compare what came with what is stored. The vault is empty, so both are
            // new, yet the merge lets the later one replace the earlier: one entry remains, with
            // id 2 and the password "second".
            QCOMPARE(import->newCount(), 2);
            QCOMPARE(import->updated(), 0);
            import->accept();
            QTRY_COMPARE(page.message(), u"import_complete"_s);
            QCOMPARE(device.session.data.credentials.size(), 1);
            QCOMPARE(device.session.data.credentials.first().password, u"second"_s);
            QCOMPARE(device.session.data.credentials.first().id, u"2"_s);
            break;
        case 1:
            // With nothing to import, accepting must leave the dialog open, and only rejecting
            // ends it, without a message.
            QVERIFY(!import->canImport());
            import->accept();
            QVERIFY(!import->isClosed());
            import->reject();
            QTRY_VERIFY(!import);
            QCOMPARE(page.message(), QString());
            break;
        case 2:
            // Unticked at first, so nothing to import until the user asks for the replacement.
            QVERIFY(import->hasAgent() && import->agentReplaces());
            // Agent access that would replace an existing one is never preselected, so a received
            // bundle cannot swap it without the user's tick.
            QVERIFY(!import->importAgent() && !import->canImport());
            import->setImportAgent(true);
            import->accept();
            QTRY_COMPARE(page.message(), u"import_complete"_s);
            QCOMPARE(device.session.data.homepageAgent, bundle.homepageAgent);
            break;
        case 3:
            // This device has no agent access to lose, so everything received is ticked from the
            // start.
            QVERIFY(import->importAgent() && import->importConfiguration() && import->canImport());
            import->accept();
            QTRY_COMPARE(page.message(), u"import_complete"_s);
            QCOMPARE(device.session.data.homepageAgent, bundle.homepageAgent);
            // The configuration goes to the settings and not to the vault, so it is read back
            // through a new AppStorage on the same settings.
            QCOMPARE(AppStorage(device.settings).load().homeUrl, u"https://home.example/"_s);
            QCOMPARE(AppStorage(device.settings).loadLocale(), u"pt"_s);
            break;
        }
    }

    // The scanning entry: a pasted link fetches from a sharing device, and sends to a receiving one
    // after the same password and content questions as a share.
    void scanningEntry()
    {
        Device device;
        device.session.data.credentials.append(
            credential(u"1"_s, u"https://a.example"_s, u"me"_s, u"mine"_s));
        device.save();
        // A configuration without a home address would make the receiver refuse the whole transfer.
        AppStorage(device.settings).saveHomeUrl(u"https://nas.example/"_s);
        VaultTransferPage page(device.repository, device.session, device.services());
        Scanner other;

        VaultTransferBundle offered;
        offered.credentials = { credential(u"7"_s, u"https://z.example"_s, u"zed"_s, u"z"_s) };
        const auto share = other.service.share(offered, QHostAddress(QHostAddress::LocalHost));
        QPointer<TransferScanDialog> scan;
        QPointer<TransferImportDialog> import;
        device.dialogs.script(keep(scan));
        device.dialogs.script(keep(import));
        page.scan();
        QTRY_VERIFY(scan);
        // The right scheme and mode, but no address and no key: refused on accept, with the dialog
        // left open for another try.
        scan->setLink(u"velmora://vault-transfer?v=1&m=pull"_s);
        scan->accept();
        QCOMPARE(scan->errorMessage(), u"Code QR Oakharbor invalide."_s);
        QVERIFY(!scan->isClosed());
        // Blanks and a line break around the link, as a paste may bring them, must not matter.
        // Setting a new link also clears the earlier error.
        scan->setLink(u"  "_s + share->invitation().encode() + u"\n"_s);
        QVERIFY(scan->errorMessage().isEmpty());
        scan->accept();
        QTRY_VERIFY(import);
        QCOMPARE(import->newCount(), 1);
        import->accept();
        QTRY_COMPARE(page.message(), u"import_complete"_s);
        // The device's own entry and the received one: different origins, so nothing was merged.
        QCOMPARE(device.session.data.credentials.size(), 2);

        const auto receive = other.service.receive(QHostAddress(QHostAddress::LocalHost));
        // Answers for the second flow: the scan dialog, which already holds the link given to
        // openLink, then the password, then the content question.
        device.dialogs.script(accept());
        device.dialogs.script(typePassword(master));
        device.dialogs.script(accept());
        page.openLink(receive->invitation().encode());
        QTRY_COMPARE(page.message(), u"vault_sent"_s);
        const std::optional<VaultTransferBundle> sent = awaitBlocking(receive->result());
        // Includes the entry imported a moment ago, so the push sends the vault as it is after the
        // merge.
        QCOMPARE(sent->credentials, device.session.data.credentials);
        QCOMPARE(sent->configuration->homeUrl, u"https://nas.example/"_s);
        // Two dialogs for the fetch (scan and import) and three for the sending (scan, password
        // and content).
        QCOMPARE(device.dialogs.shown().size(), 5);
    }

    // Another desktop has no camera: the code saved as a picture reads back as the same link, and
    // a picture without a code says so.
    void pictureOfTheCode()
    {
        QTemporaryDir dir;
        // Built by hand with no host behind it: reading a picture needs only a well-formed link.
        VaultTransferInvitation invitation;
        invitation.mode = VaultTransferMode::push;
        invitation.url = QUrl(u"http://127.0.0.1:40123/abcdefghijklmnopqrstuvwxyzABCDEF"_s);
        invitation.key = SecretBytes::random(32);
        TransferQrDialog::Content content;
        content.invitation = invitation.encode();
        content.deadline = QDeadlineTimer(std::chrono::seconds(180));
        TransferQrDialog qr(content);
        const QString picture = dir.filePath(u"code.png"_s);
        QVERIFY(qr.saveImageTo(picture));
        QCOMPARE(qr.notice(), u"qr_image_saved"_s);
        QCOMPARE(qr.savedPath(), picture);
        // The folder does not exist, so writing fails, and the notice must change from the earlier
        // success to the failure.
        QVERIFY(!qr.saveImageTo(dir.filePath(u"missing/code.png"_s)));
        QCOMPARE(qr.notice(), u"qr_image_not_saved"_s);

        TransferScanDialog scan;
        // Reading the picture only fills in the link; the dialog stays open until it is accepted.
        scan.openImage(QUrl::fromLocalFile(picture));
        QVERIFY(scan.errorMessage().isEmpty());
        QCOMPARE(scan.link(), content.invitation);
        scan.accept();
        QVERIFY(scan.isClosed());
        const auto read = scan.takeInvitation();
        // The key has passed through the link, the picture and back. A single wrong byte would
        // make the code useless, so it is compared with the original.
        QVERIFY(read && read->key.equals(invitation.key.view()));

        // The picture's path (or its file URL, as a drop gives it) in the field reads the same.
        for (const QString &named : { picture, QUrl::fromLocalFile(picture).toString() }) {
            // A new dialog for each spelling, as accepting closes it. The field holds a file name
            // here and not a link, so accept has to read the picture first.
            TransferScanDialog byName;
            byName.setLink(named);
            byName.accept();
            QVERIFY2(byName.isClosed(), qPrintable(byName.errorMessage()));
            QVERIFY(byName.takeInvitation()->key.equals(invitation.key.view()));
        }

        // A sound picture that merely holds no code, so the error comes from the search for one
        // and not from a file that cannot be loaded.
        QImage blank(200, 200, QImage::Format_RGB32);
        blank.fill(Qt::white);
        const QString empty = dir.filePath(u"blank.png"_s);
        QVERIFY(blank.save(empty));
        TransferScanDialog nothing;
        nothing.openImage(QUrl::fromLocalFile(empty));
        QCOMPARE(nothing.errorMessage(), u"qr_image_unreadable"_s);
        QVERIFY(nothing.link().isEmpty());
    }

    // Setup: a receiving code, the other device pushes, and step 1 shows what came; creating the
    // vault keeps the bundle's credentials and applies its configuration.
    void setupReceives()
    {
        // No vault yet: the setup screen is what creates it, with the password typed further down.
        Device device(false);
        // Filled by the screen's callback, so a value here shows that the new session was handed
        // over.
        std::optional<VaultSession> created;
        SetupScreen setup(device.repository, device.settings, device.prompts,
            [&created](VaultSession &&session) { created = std::move(session); });
        // Importing is offered only once setTransfer has supplied the services.
        QVERIFY(!setup.canImport());
        setup.setTransfer(device.services());
        QVERIFY(setup.canImport());
        QPointer<TransferQrDialog> qr;
        // The first dialog gives instructions, and accepting it leads to the receiving code.
        // setupPulls takes the other way out of the same dialog.
        device.dialogs.script(accept());
        device.dialogs.script(keep(qr));
        setup.importFromDevice();
        QTRY_VERIFY(qr);
        QVERIFY(setup.busy());
        // Unlike the page's share, setup does not show the address next to the code.
        QVERIFY(!qr->showEndpoint());
        QCOMPARE(qr->help(), u"source_scan_receive_steps"_s);

        VaultTransferBundle bundle;
        bundle.credentials = { credential(u"1"_s, u"https://a.example"_s, u"u"_s, u"p"_s),
            credential(u"2"_s, u"https://b.example"_s, u"u"_s, u"q"_s) };
        bundle.homepageAgent = HomepageAgentConnection { u"https://agent"_s, {}, u"t"_s };
        VelmoraTransferConfiguration configuration;
        configuration.homeUrl = u"https://nas.example/"_s;
        configuration.tabs = { { u"5"_s, u"Home"_s, u"https://nas.example/"_s, true } };
        configuration.serviceMappings = { { u"m"_s, u"Plex"_s, u"http://192.168.1.5:32400"_s, QString() } };
        bundle.configuration = configuration;
        Scanner scanner;
        awaitBlocking(scanner.service.push(invitationOf(*qr), bundle));
        // The bundle moves setup on to step 1 by itself, but it is only held there; the vault does
        // not exist until _create has run.
        QTRY_COMPARE(setup.step(), 1);
        QVERIFY(!setup.busy());
        QVERIFY(setup.hasImportedBundle());
        QCOMPARE(setup.importedCredentials(), 2);
        QCOMPARE(setup.importedTabs(), 1);
        QCOMPARE(setup.importedServices(), 1);

        setup.setMaster(master);
        setup.setConfirmation(master);
        // Awaited directly, so the checks below run after the vault has been created.
        awaitBlocking(setup._create());
        QVERIFY(created);
        QCOMPARE(created->data.credentials, bundle.credentials);
        QCOMPARE(created->data.homepageAgent, bundle.homepageAgent);
        // Unlocks the file with the password typed into setup, which shows that the credentials
        // were written and not just kept in the session.
        QCOMPARE(awaitBlocking(device.repository.unlock(master)).data.credentials, bundle.credentials);
        // The configuration must have reached the settings as well, since the vault does not carry
        // it.
        const StoredSession stored = AppStorage(device.settings).load();
        QCOMPARE(stored.homeUrl, u"https://nas.example/"_s);
        QCOMPARE(stored.experience.serviceMappings, configuration.serviceMappings);
    }

    // Setup can also start from a device that shares: its link is read and fetched. A code that
    // waits for an upload cannot help a device without a vault. Back drops what was imported.
    void setupPulls()
    {
        Device device(false);
        SetupScreen setup(device.repository, device.settings, device.prompts, [](VaultSession &&) {});
        setup.setTransfer(device.services());
        Scanner other;

        // This host waits for an upload, so its link is well formed but has the wrong direction
        // for a device with nothing to send.
        const auto receiving = other.service.receive(QHostAddress(QHostAddress::LocalHost));
        device.dialogs.script([](DialogController *dialog) {
            auto *instructions = qobject_cast<TransferInstructionsDialog *>(dialog);
            // On failure this leaves only the lambda, not the test slot; the waits further down
            // then fail in their turn.
            QVERIFY(instructions);
            instructions->chooseScan();
        });
        device.dialogs.script(pasteLink(receiving->invitation().encode()));
        setup.importFromDevice();
        // The wrong direction gives the same message as an unreadable code, and setup stays on its
        // first step.
        QTRY_COMPARE(setup.errorMessage(), u"Code QR Oakharbor invalide."_s);
        QCOMPARE(setup.step(), 0);

        VaultTransferBundle offered;
        offered.credentials = { credential(u"1"_s, u"https://a.example"_s, u"u"_s, u"p"_s) };
        const auto share = other.service.share(offered, QHostAddress(QHostAddress::LocalHost));
        device.dialogs.script(pasteLink(share->invitation().encode()));
        // Called without a link it goes straight to the scan dialog, so only the pasted link is
        // queued and no answer for the instructions.
        setup.openLink(QString());
        QTRY_COMPARE(setup.step(), 1);
        QVERIFY(setup.errorMessage().isEmpty());
        QCOMPARE(setup.importedCredentials(), 1);
        // The bundle has no configuration, which counts as no tabs.
        QCOMPARE(setup.importedTabs(), 0);
        setup.back();
        QVERIFY(!setup.hasImportedBundle());
        QCOMPARE(setup.step(), 0);
    }
};

QTEST_MAIN(TestTransferPage)
#include "tst_transfer_page.moc"
