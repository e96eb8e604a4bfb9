// What the companion agent adds to the YAML work it cannot avoid, and what it holds in memory.
//
//   preview + apply / bare load and emit
//                 the median of one update of a service in a services.yaml of 300 services in 20
//                 groups (a preview, then the apply with its check, backup and durable write)
//                 against the median of a bare yaml-cpp load and emit of the same file, run
//                 alternately in this process (goal: at most 1.5). Measured in wall time, and in
//                 processor time of this thread, which leaves out the waits for the disk's syncs.
//                 The same again for a file of 2,000 services in 40 groups.
//   reading       of which the agent's reading of the file (one pass, with its checks) against
//                 yaml-cpp's own loader, in processor time of this thread.
//   idle memory   the resident memory (VmRSS) of a real oakharbor-agent process just after it
//                 started, and again after it served that file once (goal: at most 16 MiB idle).
//
// OAK_BENCH_ROUNDS sets the number of runs of each measure (default 31).
#include "agent/agent_api.h"
#include "agent/agent_token.h"
#include "agent/revision.h"
#include "agent/services_document.h"
#include "core/json.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

const QByteArray token = "bench-token";

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double threadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Groups of services as people write them: an address, a description, an icon, a container,
// and a widget with a quoted key on every third.
QByteArray dashboard(int groups, int perGroup)
{
    QByteArray text = "---\n# Homepage services\n\n";
    for (int group = 0; group < groups; ++group) {
        text += "- Group " + QByteArray::number(group) + ":\n";
        for (int service = 0; service < perGroup; ++service) {
            const QByteArray name = "Service " + QByteArray::number(group) + '-' + QByteArray::number(service);
            const QByteArray port = QByteArray::number(8000 + group * perGroup + service);
            text += "    - " + name + ":\n";
            text += "        href: http://192.168.1.20:" + port + "\n";
            text += "        description: The " + name + " of the house\n";
            text += "        icon: service-" + port + ".png\n";
            text += "        container: service-" + port + "\n";
            if (service % 3 == 0) {
                text += "        widget:\n";
                text += "          type: customapi\n";
                text += "          url: http://192.168.1.20:" + port + "/api\n";
                text += "          key: \"" + port + "\"\n";
            }
        }
    }
    return text;
}

bool answered(const HttpServerResponse &response, const char *what)
{
    if (response.status == 200)
        return true;
    std::fprintf(stderr, "%s failed: %d %s\n", what, response.status, response.body.constData());
    return false;
}

qint64 residentKiB(qint64 pid)
{
    QFile status(u"/proc/"_s + QString::number(pid) + u"/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression line(u"VmRSS:\\s+(\\d+) kB"_s);
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// The agent's memory when idle after start, and after serving the file once.
void measureIdleMemory(const QByteArray &services)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(u"services.yaml"_s));
    QFile env(folder.filePath(u"agent.env"_s));
    if (!file.open(QIODevice::WriteOnly) || !env.open(QIODevice::WriteOnly))
        return;
    file.write(services);
    file.close();
    env.write("VELMORA_AGENT_TOKEN=" + token + '\n');
    env.close();
    env.setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    QProcess agent;
    agent.start(QString::fromUtf8(OAKHARBOR_AGENT_BINARY),
        // Plain HTTP on loopback: what is measured is the change to the file, not the handshake.
        { u"--config-dir"_s, folder.path(), u"--listen"_s, u"127.0.0.1:0"_s, u"--plain-http"_s, u"--docker-socket"_s,
            folder.filePath(u"none.sock"_s) });
    QByteArray output;
    static const QRegularExpression listening(u"Listening on http://127\\.0\\.0\\.1:(\\d+)"_s);
    QRegularExpressionMatch match;
    while (!match.hasMatch() && agent.waitForReadyRead(10000)) {
        output += agent.readAllStandardOutput();
        match = listening.match(QString::fromUtf8(output));
    }
    if (!match.hasMatch()) {
        std::fprintf(stderr, "the agent did not start: %s\n", agent.readAllStandardError().constData());
        return;
    }
    QThread::msleep(500);
    const qint64 idle = residentKiB(agent.processId());

    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, quint16(match.captured(1).toUInt()));
    if (socket.waitForConnected(5000)) {
        socket.write("GET /v1/config HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n");
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            socket.readAll();
    }
    QThread::msleep(500);
    const qint64 served = residentKiB(agent.processId());
    agent.terminate();
    agent.waitForFinished(5000);

    std::printf("agent resident memory, idle after start   %8.1f MiB   (goal <= 16 MiB)\n", double(idle) / 1024);
    std::printf("agent resident memory, after one read     %8.1f MiB\n", double(served) / 1024);
}

// One update of a service in the middle of `services`, previewed then applied, again and again,
// against a bare load and emit of the same text. False when a step fails.
bool measureChanges(const QByteArray &services, int groups, int rounds)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(u"services.yaml"_s));
    if (!file.open(QIODevice::WriteOnly) || file.write(services) != services.size())
        return false;
    file.close();
    AgentApi api(AgentApi::Options { folder.path(), folder.filePath(u"none.sock"_s) }, AgentToken::digest(token));

    // The service that every round updates, as the program sends it.
    const OrderedJson configuration = *json::parse(api.answerNow(AgentApi::Route::Configuration, {}).body);
    OrderedJson service = configuration["groups"][groups / 2]["services"][7];
    service.erase("hasWidget");
    std::string revision = configuration["revision"].get<std::string>();

    std::vector<double> changeWall, changeCpu, bareWall, bareCpu, readCpu, loadCpu;
    for (int round = 0; round < rounds; ++round) {
        // The agent: preview, then apply with the revision just read.
        service["description"] = "Edited " + std::to_string(round);
        OrderedJson body { { "revision", revision }, { "action", "update" }, { "service", service } };
        const QByteArray preview = json::dump(body);
        body["confirm"] = true;
        const QByteArray apply = json::dump(body);
        Clock::time_point start = Clock::now();
        double cpu = threadMilliseconds();
        if (!answered(api.answerNow(AgentApi::Route::Preview, preview), "preview"))
            return false;
        const HttpServerResponse applied = api.answerNow(AgentApi::Route::Apply, apply);
        changeCpu.push_back(threadMilliseconds() - cpu);
        changeWall.push_back(millisecondsSince(start));
        if (!answered(applied, "apply"))
            return false;
        revision = (*json::parse(applied.body))["revision"].get<std::string>();

        // The bare library on the same text.
        start = Clock::now();
        cpu = threadMilliseconds();
        const YAML::Node root = YAML::Load(services.toStdString());
        YAML::Emitter out;
        out << root;
        const std::size_t emitted = out.size();
        bareCpu.push_back(threadMilliseconds() - cpu);
        bareWall.push_back(millisecondsSince(start));
        if (emitted == 0)
            return false;

        // Reading alone: the agent's reading with its checks, and the library's loader.
        cpu = threadMilliseconds();
        const qsizetype read = ServicesDocument::parse(services).groups().size();
        readCpu.push_back(threadMilliseconds() - cpu);
        cpu = threadMilliseconds();
        const std::size_t loaded = YAML::Load(services.toStdString()).size();
        loadCpu.push_back(threadMilliseconds() - cpu);
        if (read != groups || loaded != std::size_t(groups))
            return false;
    }

    std::printf("services.yaml of %d services in %d groups, %lld bytes, %d rounds (medians)\n",
        int(configuration["groups"].size()) * int(configuration["groups"][0]["services"].size()), groups,
        static_cast<long long>(services.size()), rounds);
    std::printf("                                  wall ms    thread cpu ms\n");
    std::printf("preview + apply of one update   %8.2f    %8.2f\n", median(changeWall), median(changeCpu));
    std::printf("bare yaml-cpp load + emit       %8.2f    %8.2f\n", median(bareWall), median(bareCpu));
    std::printf("ratio                           %8.2f    %8.2f   (goal <= 1.5)\n",
        median(changeWall) / median(bareWall), median(changeCpu) / median(bareCpu));
    std::printf("of which reading the file: agent %.2f, bare yaml-cpp load %.2f thread cpu ms (ratio %.2f)\n\n",
        median(readCpu), median(loadCpu), median(readCpu) / median(loadCpu));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int asked = qEnvironmentVariableIntValue("OAK_BENCH_ROUNDS");
    const int rounds = qMax(3, asked > 0 ? asked : 31);
    const QByteArray services = dashboard(20, 15);
    if (!measureChanges(services, 20, rounds) || !measureChanges(dashboard(40, 50), 40, qMax(3, rounds / 3)))
        return 1;
    measureIdleMemory(services);
    return 0;
}
