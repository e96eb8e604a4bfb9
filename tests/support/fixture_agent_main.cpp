// The fixture agent on its own, for trying the program by hand: the agent on 127.0.0.1 (port
// 3001 by default, where the setup dialog looks for it on the home network) and a small
// dashboard page on 127.0.0.1 (port 3000 by default) that lists the agent's services as they
// are now, so a reloaded dashboard tab shows each change. Loopback only; stops on Ctrl+C.
//
//   build/tests/support/oakharbor-fixture-agent [--port 3001] [--dashboard-port 3000] [--token T]
#include "core/certificate_pin.h"
#include "support/fixture_agent.h"
#include "support/paired_agent.h"
#include "support/test_http_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QString text(const OrderedJson &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// The services of `configuration` as a page: one section per group, one link per service.
QByteArray dashboardPage(const OrderedJson &configuration)
{
    QString html = u"<!doctype html><html><head><meta charset=utf-8><title>Homepage</title><style>"
                   "body{margin:0;padding:32px;font:16px sans-serif;background:#0f172a;color:#e2e8f0}"
                   "h2{color:#38bdf8;margin:28px 0 10px}a{display:block;margin:6px 0;color:#e2e8f0}"
                   "small{color:#94a3b8}</style></head><body><h1>Homepage</h1>"_s;
    html += u"<small>revision "_s + text(configuration, "revision").toHtmlEscaped() + u"</small>"_s;
    for (const OrderedJson &group : configuration.value("groups", OrderedJson::array())) {
        html += u"<h2>"_s + text(group, "name").toHtmlEscaped() + u"</h2>"_s;
        for (const OrderedJson &service : group.value("services", OrderedJson::array())) {
            html += u"<a href=\""_s + text(service, "href").toHtmlEscaped() + u"\">"_s
                + text(service, "name").toHtmlEscaped() + u" <small>"_s + text(service, "description").toHtmlEscaped()
                + u"</small></a>"_s;
        }
    }
    html += u"</body></html>"_s;
    return html.toUtf8();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"The fixture agent and a dashboard page on loopback."_s);
    parser.addHelpOption();
    const QCommandLineOption portOption(u"port"_s, u"Port of the agent."_s, u"port"_s, u"3001"_s);
    const QCommandLineOption dashboardOption(
        u"dashboard-port"_s, u"Port of the dashboard page."_s, u"port"_s, u"3000"_s);
    const QCommandLineOption tokenOption(
        u"token"_s, u"The agent's access token."_s, u"token"_s, u"fixture-agent-token-0123456789abcdef"_s);
    parser.addOptions({ portOption, dashboardOption, tokenOption });
    parser.process(app);

    FixtureAgent agent(parser.value(tokenOption).toUtf8());
    // As the real agent: its own certificate, which the program pins from the pairing text.
    agent.useTls(PairedAgent::tls());
    if (!agent.start(quint16(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "the agent cannot listen on port %s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    TestHttpServer dashboard;
    dashboard.setFallback([&agent](const TestHttpRequest &) {
        TestHttpReply reply = TestHttpReply::text(dashboardPage(agent.configuration));
        reply.headers = { { "Content-Type", "text/html; charset=utf-8" }, { "Cache-Control", "no-store" } };
        return reply;
    });
    if (!dashboard.start(quint16(parser.value(dashboardOption).toUInt()))) {
        std::fprintf(stderr, "the dashboard cannot listen on port %s\n", qPrintable(parser.value(dashboardOption)));
        return 1;
    }
    QTextStream out(stdout);
    out << "agent:     " << agent.url().toString() << "\n"
        << "dashboard: " << dashboard.url().toString() << "\n"
        << "token:     " << agent.token() << "\n"
        << "pairing:   oakharbor-pair address=" << agent.url().toString() << " token=" << agent.token()
        << " sha256=" << certificateFingerprint(PairedAgent::tls().localCertificate()) << "\n";
    out.flush();
    return app.exec();
}
