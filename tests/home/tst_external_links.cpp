// Mail and other links of other programs that the user clicked in a page: opened only after a
// question that names the program the desktop gives the scheme, never for this program's own
// links or unknown schemes, one question at a time.
#include "app/app_strings.h"
#include "core/await_blocking.h"
#include "core/prompt_service.h"
#include "home/external_links.h"
#include "platform/fake_external_browser.h"
#include "support/scripted_prompt_service.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Runs ExternalLinks against a fake browser that records the links it is told to open and a prompt
// service that either replays scripted answers or leaves the request to the test. Each case builds
// its own fakes, declares them before the ExternalLinks that receives their addresses, and so
// keeps them alive longer than it. A link goes in through open(), or through the callback that
// wrap() puts into a pane's configuration; the checks then read what was asked and what was
// opened.
class TestExternalLinks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensOnlyAfterTheQuestion_data();
    void opensOnlyAfterTheQuestion();
    void oneQuestionAtATime();
    void nothingWithoutAPromptService();
    void panesReportTheirLinks();

private:
    // English, because the cases compare whole sentences literally.
    AppStrings _strings { u"en"_s };
};

void TestExternalLinks::opensOnlyAfterTheQuestion_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("hasProgram");
    QTest::addColumn<QVariant>("answer"); // invalid: nothing is asked
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("message"); // empty: none shown

    const QString mail = u"mailto:ann@example.invalid"_s;
    QTest::newRow("mail, yes") << mail << true << QVariant(true) << true << QString();
    QTest::newRow("mail, no") << mail << true << QVariant(false) << false << QString();
    QTest::newRow("telephone, yes") << u"tel:+33123456789"_s << true << QVariant(true) << true << QString();
    // With hasProgram false no program is registered for mailto, so the message takes the place of
    // the question.
    QTest::newRow("mail without a program")
        << mail << false << QVariant() << false << u"No program on this computer opens mailto: links."_s;
    // From here on a program is registered for each scheme, so the refusal must come from the
    // scheme itself and not from a lack of a program.
    QTest::newRow("transfer link") << u"velmora://vault-transfer?v=1"_s << true << QVariant() << false << QString();
    QTest::newRow("unknown scheme") << u"oakprobe-unknown:x"_s << true << QVariant() << false << QString();
    QTest::newRow("web address") << u"https://example.invalid/"_s << true << QVariant() << false << QString();
    QTest::newRow("local file") << u"file:///etc/passwd"_s << true << QVariant() << false << QString();
}

void TestExternalLinks::opensOnlyAfterTheQuestion()
{
    QFETCH(QString, url);
    QFETCH(bool, hasProgram);
    QFETCH(QVariant, answer);
    QFETCH(bool, opens);
    QFETCH(QString, message);

    FakeExternalBrowser browser;
    // Registers the program for exactly this row's scheme: "tel:+33123456789" gives "tel".
    const QString scheme = QUrl(url).scheme();
    if (hasProgram)
        browser.setProgram(scheme, u"Mail Reader"_s);
    ScriptedPromptService prompts;
    // An invalid QVariant marks a row that expects no question, so nothing is scripted for it.
    if (answer.isValid())
        prompts.script(answer);
    MessageChannel messages;
    QStringList shown;
    connect(&messages, &MessageChannel::messagePosted, this, [&shown](const QString &text) { shown.append(text); });
    ExternalLinks links({ &browser, &prompts, &messages, &_strings });

    awaitBlocking(links.open(QUrl(url)));

    // Nothing remaining means the scripted answer was used; the count of questions below also
    // catches one asked where none was expected.
    QCOMPARE(prompts.remaining(), 0);
    QCOMPARE(prompts.asked().size(), answer.isValid() ? 1 : 0);
    if (answer.isValid()) {
        const PromptRequest::Question &question = prompts.asked().constFirst();
        QCOMPARE(question.title, u"Open in Mail Reader?"_s);
        QCOMPARE(question.message,
            u"The page asks to open %1 in Mail Reader, outside Oakharbor."_s.arg(QUrl(url).toDisplayString()));
    }
    QCOMPARE(browser.openedLinks(), opens ? QList<QUrl> { QUrl(url) } : QList<QUrl>());
    // The browser records ordinary openings in a separate list, which must stay empty even when
    // the link is opened.
    QCOMPARE(browser.opened(), QList<QUrl>());
    QCOMPARE(shown, message.isEmpty() ? QStringList() : QStringList { message });
}

// A page that makes the user click a mail link again and again gets one question.
void TestExternalLinks::oneQuestionAtATime()
{
    FakeExternalBrowser browser;
    browser.setProgram(u"mailto"_s, u"Mail Reader"_s);
    // The plain service, not the scripted one: the request stays open until the test answers it.
    PromptService prompts;
    QList<PromptRequest *> requests;
    connect(&prompts, &PromptService::requested, this, [&requests](PromptRequest *request) { requests.append(request); });
    ExternalLinks links({ &browser, &prompts, nullptr, &_strings });

    // Kept instead of awaited, since it cannot finish before its question is answered. The second
    // open() below must finish while this one still waits, without adding a request.
    QCoro::Task<> first = links.open(QUrl(u"mailto:first@example.invalid"_s));
    awaitBlocking(links.open(QUrl(u"mailto:second@example.invalid"_s)));
    QCOMPARE(requests.size(), 1);
    // The answer has to come before the await; the other way round the wait would block on a
    // question nobody answers.
    requests.constFirst()->accept();
    awaitBlocking(std::move(first));
    QCOMPARE(browser.openedLinks(), QList<QUrl> { QUrl(u"mailto:first@example.invalid"_s) });

    // Answered, the next click asks again.
    QCoro::Task<> third = links.open(QUrl(u"mailto:third@example.invalid"_s));
    // The list also keeps the first request, so two means one new question; the second link left
    // none.
    QCOMPARE(requests.size(), 2);
    requests.constLast()->reject();
    awaitBlocking(std::move(third));
    // Still only the first link: the rejected third one added nothing.
    QCOMPARE(browser.openedLinks().size(), 1);
}

void TestExternalLinks::nothingWithoutAPromptService()
{
    FakeExternalBrowser browser;
    browser.setProgram(u"mailto"_s, u"Mail Reader"_s);
    // A program is registered, so the missing prompt service is the one thing that keeps the link
    // closed.
    ExternalLinks links({ &browser, nullptr, nullptr, &_strings });
    awaitBlocking(links.open(QUrl(u"mailto:ann@example.invalid"_s)));
    QCOMPARE(browser.openedLinks(), QList<QUrl>());
}

// The wrapped factory hands each pane the configuration it was given, with its links going here.
void TestExternalLinks::panesReportTheirLinks()
{
    FakeExternalBrowser browser;
    browser.setProgram(u"mailto"_s, u"Mail Reader"_s);
    ScriptedPromptService prompts;
    prompts.script(true);
    ExternalLinks links({ &browser, &prompts, nullptr, &_strings });
    // Empty until the inner factory runs, which lets the test tell whether the wrapper called it.
    std::optional<PlatformBrowserPane> made;
    const BrowserPaneFactory factory = links.wrap([&made](const PlatformBrowserPane &configuration, QObject *) {
        made = configuration;
        return static_cast<QObject *>(nullptr);
    });
    PlatformBrowserPane configuration;
    configuration.url = u"http://127.0.0.1:9/"_s;
    factory(configuration, nullptr);
    QVERIFY(made);
    QCOMPARE(made->url, configuration.url);
    QVERIFY(made->onExternalLink);
    made->onExternalLink(QUrl(u"mailto:ann@example.invalid"_s));
    // The callback hands back no task to await, so this check retries while the event loop runs.
    QTRY_COMPARE(browser.openedLinks(), QList<QUrl> { QUrl(u"mailto:ann@example.invalid"_s) });
}

QTEST_GUILESS_MAIN(TestExternalLinks)
#include "tst_external_links.moc"
