/*
 * Runs a small home server on the loopback address: three web pages served by this process, a
 * socket that answers like Docker, and the agent and qBittorrent as child processes, all working
 * in one temporary folder. The constructor does the whole start, and later steps use what earlier
 * ones produced, such as ports and paths. The pages and programs share services.yaml, which the
 * dashboard reads again at each request. A port of 0 means that a program is not there, and the
 * addresses, the login and the container list follow from it. Failures that stop the demo are
 * thrown as DemoException.
 */
#include "demo/demo_homelab.h"

#include "agent/services_document.h"
#include "core/durable_file.h"
#include "core/json.h"
#include "platform/process_control.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrlQuery>

#include <openssl/evp.h>


using namespace Qt::StringLiterals;

namespace {

constexpr auto kLoopback = "127.0.0.1";

// What the demo dashboard lists at first. The qBittorrent entry is added when it runs.
constexpr auto kServicesHeader = "# The demo dashboard of Oakharbor. Change it with Manage Homepage:\n"
                                 "# the page shows the file as it is at each reload.\n";

// The result has to begin with "http": agentLocalUrl() cuts those four characters off and puts
// "https" before the rest.
QString loopbackUrl(quint16 port)
{
    return u"http://127.0.0.1:"_s + QString::number(port) + u'/';
}

// A port on 127.0.0.1 that was free a moment ago, for programs that take their port from us.
quint16 freePort()
{
    // Port 0 asks the system for any unused port. The probe lets go of it on return, so that the
    // program the number is handed to can bind it.
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QString::fromLatin1(kLoopback)), 0))
        throw DemoException("no free port on 127.0.0.1");
    return probe.serverPort();
}

// URL-safe base64 without padding, so the text fits in a cookie as it is. Three bytes make four
// characters: 15 bytes give 20 characters and 18 bytes give 24.
QByteArray randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

void writeFile(const QString &path, QByteArrayView bytes, FileAccess access = FileAccess::Default)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw DemoException("cannot create the folder of " + path.toStdString());
    try {
        durable::replaceFile(path, bytes, access);
    } catch (const std::exception &error) {
        throw DemoException("cannot write " + path.toStdString() + ": " + error.what());
    }
}

// Recognisable bytes of a given size, so that the demo's files hash to the same pieces each run.
QByteArray sampleBytes(int size, char seed)
{
    QByteArray bytes(size, '\0');
    // The low byte of n * 131 alone would repeat every 256 bytes; the n >> 9 term moves the
    // pattern on by 7 at each block of 512. With seed 'a' (97), byte 0 is 97, byte 1 is 228, byte
    // 2 is 359 & 0xff = 103 and byte 512 is 104.
    for (int n = 0; n < size; ++n)
        bytes[n] = char((n * 131 + (n >> 9) * 7 + seed) & 0xff);
    return bytes;
}

// Writes the length, a colon and the bytes: "abc" becomes "3:abc". The length counts bytes, not
// characters, so text has to be UTF-8 already when it gets here.
QByteArray bencodeString(QByteArrayView bytes)
{
    return QByteArray::number(bytes.size()) + ':' + bytes.toByteArray();
}

// qBittorrent keeps the WebUI password as PBKDF2-HMAC-SHA512 (100,000 rounds, 16-byte salt,
// 64-byte key), written "salt:key" in base64.
QByteArray qbittorrentPasswordHash(const QByteArray &password)
{
    // A fresh salt on each call, so the same password gives a different text each time. The sizes
    // and the round count have to match what qBittorrent assumes, because the text carries only
    // salt and key.
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    QByteArray key(64, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
            int(salt.size()), 100000, EVP_sha512(), int(key.size()), reinterpret_cast<unsigned char *>(key.data()))
        != 1)
        throw DemoException("cannot derive the qBittorrent password");
    return salt.toBase64() + ':' + key.toBase64();
}

// Replaces the ampersand, the angle brackets and the double quote but not the single quote, so an
// attribute that holds escaped text has to be written in double quotes.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// A colour of its own for each service's initial, as Homepage shows an icon per card.
QString tileColour(const QString &name)
{
    static const char *const colours[] = { "#0ea5e9", "#22c55e", "#f59e0b", "#a855f7", "#ef4444", "#14b8a6" };
    // The hash picks one of the six colours, so a name keeps its colour from one reload to the
    // next, and two names may share one.
    return QString::fromLatin1(colours[qHash(name) % (sizeof colours / sizeof *colours)]);
}

// Only the title is escaped here. style and body go in as they are, so callers must escape foreign
// text while they build the body.
QByteArray htmlPage(const QString &title, const QString &style, const QString &body)
{
    return (u"<!doctype html><html lang=en><head><meta charset=utf-8>"
            "<meta name=viewport content=\"width=device-width,initial-scale=1\"><title>"_s
        + escaped(title) + u"</title><style>"_s + style + u"</style></head><body>"_s + body + u"</body></html>"_s)
        .toUtf8();
}

HttpServerResponse html(QByteArray body, int status = 200)
{
    HttpServerResponse response;
    response.status = status;
    response.headers = { { "Content-Type", "text/html; charset=utf-8" }, { "Cache-Control", "no-store" } };
    response.body = std::move(body);
    return response;
}

// Status 303 makes the browser follow with a GET, so reloading the page after a sign-in does not
// post the form again.
HttpServerResponse redirect(const QByteArray &to, std::optional<QByteArray> cookie = std::nullopt)
{
    HttpServerResponse response = HttpServerResponse::empty(303);
    response.headers = { { "Location", to }, { "Cache-Control", "no-store" } };
    if (cookie)
        response.headers.append({ "Set-Cookie", *cookie });
    return response;
}

QByteArray cookieValue(const HttpServerRequestHead &head, QByteArrayView name)
{
    for (QByteArray part : head.header("Cookie").split(';')) {
        part = part.trimmed();
        // The byte after the name must be the equals sign: for "notes_session", the part
        // "notes_session2=x" is passed over while "notes_session=x" gives "x". A missing cookie
        // and an empty one look the same to the caller.
        if (part.startsWith(name) && part.size() > name.size() && part.at(name.size()) == '=')
            return part.mid(name.size() + 1);
    }
    return {};
}

QUrlQuery formOf(const QByteArray &body)
{
    QByteArray text = body;
    // Forms send a blank as + and a real plus as %2B. Replacing the + while the text is still
    // encoded reads "Ann+Lee" as "Ann Lee" and lets "a%2Bb" decode to "a+b".
    text.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(text));
}

const QString kPageStyle = u"body{margin:0;font:15px/1.45 system-ui,sans-serif;background:#f1f5f9;color:#0f172a}"
                           "main{max-width:460px;margin:48px auto;padding:28px;background:#fff;border-radius:16px;"
                           "box-shadow:0 6px 24px #0f172a1f}h1{margin:0 0 6px;font-size:24px}"
                           "p{color:#475569}label{display:block;margin:14px 0 4px;font-weight:600}"
                           "input{box-sizing:border-box;width:100%;padding:10px;border:1px solid #cbd5e1;border-radius:8px;font:inherit}"
                           "button{margin-top:18px;padding:10px 18px;border:0;border-radius:8px;background:#16a34a;color:#fff;font:inherit;font-weight:600}"
                           ".error{color:#b91c1c}li{margin:6px 0}td{padding:4px 12px 4px 0}"_s;

} // namespace

namespace {

// Written by the constructor and read by removeAbandonedDemos() of a later demo, so both must
// agree on the name and on the content, a process id in decimal.
constexpr auto kOwnerFile = "owner.pid";

// Folders of demos that ended without cleaning up (killed, or the machine stopped): their
// program is gone, so nothing uses them. A folder without its owner's id may be one that a demo
// is making just now, and is left alone.
void removeAbandonedDemos(const QString &parent)
{
    const QDir folder(parent);
    for (const QString &name : folder.entryList({ u"oakharbor-demo-*"_s }, QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile owner(folder.filePath(name + u'/' + QString::fromLatin1(kOwnerFile)));
        // The parent may be a temporary folder shared with other users. A linked owner file, a
        // folder of another user or an unreadable file rules the folder out before its id is read.
        if (QFileInfo(owner).isSymLink() || !ProcessControl::system().ownedByThisUser(folder.filePath(name))
            || !owner.open(QIODevice::ReadOnly))
            continue;
        bool number = false;
        // The 32 bytes are enough for any 64-bit number, which takes at most 20 characters. Text
        // that is not a number leaves the folder alone.
        const qint64 pid = owner.read(32).trimmed().toLongLong(&number);
        if (!number || !ProcessControl::system().hasEnded(pid))
            continue;
        QDir(folder.filePath(name)).removeRecursively();
    }
}

// Where the demo's folder is made, once what older demos left there is gone.
QString folderTemplate(const QString &parentFolder)
{
    // The constructor calls this while it initialises _folder, so the cleaning is over before the
    // new folder exists. QTemporaryDir replaces the six X's to make the name unique.
    const QString parent = parentFolder.isEmpty() ? QDir::tempPath() : parentFolder;
    removeAbandonedDemos(parent);
    return parent + u"/oakharbor-demo-XXXXXX"_s;
}

} // namespace

// Returns once the agent has announced its port and qBittorrent's process has started, so it can
// block for seconds. When it throws, the destructor's body does not run; only the members and the
// base clean up.
DemoHomelab::DemoHomelab(Options options, QObject *parent)
    : QObject(parent)
    , _folder(folderTemplate(options.parentFolder))
{
    if (!_folder.isValid())
        throw DemoException("cannot create the demo folder: " + _folder.errorString().toStdString());
    writeFile(_folder.filePath(QString::fromLatin1(kOwnerFile)), QByteArray::number(QCoreApplication::applicationPid()));
    // QTemporaryDir makes it owner-only: the demo's vault and tokens are this user's alone.
    QDir(folder()).mkpath(u"data"_s);

    QString agentProgram = options.agentProgram;
    // A program named in the options wins. Otherwise one beside this executable is preferred to
    // one on PATH, and finding neither ends the construction before any server or process has
    // started.
    if (options.startAgent && agentProgram.isEmpty()) {
        const QString beside = QCoreApplication::applicationDirPath() + u"/oakharbor-agent"_s;
        agentProgram = QFileInfo(beside).isExecutable() ? beside : QStandardPaths::findExecutable(u"oakharbor-agent"_s);
        if (agentProgram.isEmpty())
            throw DemoException("oakharbor-agent was not found beside this program nor on PATH");
    }
    const QString qbittorrent
        = options.startQbittorrent ? QStandardPaths::findExecutable(u"qbittorrent-nox"_s) : QString();

    // The order matters from here on. The sites listen first because services.yaml holds their
    // ports, qBittorrent's port is settled before the program runs for the same reason, and the
    // Docker socket has to exist before the agent receives its path.
    _startSites();
    if (!qbittorrent.isEmpty()) {
        _qbittorrentPort = freePort();
        _qbittorrentPassword = QString::fromLatin1(randomText(15));
    }
    _writeServices();
    if (options.startAgent) {
        _startDockerEngine();
        _startAgent(agentProgram);
    }
    if (!qbittorrent.isEmpty())
        _startQbittorrent(qbittorrent);
}

// The sites are closed first because their handlers read this object's members. The programs are
// then stopped while the folder they work in is still there.
DemoHomelab::~DemoHomelab()
{
    for (HttpServer *server : { _dashboard, _notesSite, _statusSite })
        if (server)
            server->close();
    _stopProcess(_qbittorrent);
    _stopProcess(_agent);
    // The folder goes with _folder.
}

QString DemoHomelab::settingsFile() const
{
    return _folder.filePath(u"oakharbor.ini"_s);
}

QString DemoHomelab::dataFolder() const
{
    return _folder.filePath(u"data"_s);
}

QString DemoHomelab::servicesFile() const
{
    return _folder.filePath(u"agent/services.yaml"_s);
}

QString DemoHomelab::dashboardUrl() const
{
    return loopbackUrl(_dashboard->port());
}

QString DemoHomelab::notesUrl() const
{
    return loopbackUrl(_notesSite->port());
}

QString DemoHomelab::statusUrl() const
{
    return loopbackUrl(_statusSite->port());
}

QString DemoHomelab::agentLocalUrl() const
{
    // The agent serves its own certificate, as it does on a server.
    return _agentPort ? u"https"_s + loopbackUrl(_agentPort).sliced(4) : QString();
}

QString DemoHomelab::qbittorrentUrl() const
{
    return _qbittorrentPort ? loopbackUrl(_qbittorrentPort) : QString();
}

std::optional<DemoHomelab::Login> DemoHomelab::qbittorrentLogin() const
{
    if (!_qbittorrentPort)
        return std::nullopt;
    return Login { u"qBittorrent"_s, qbittorrentUrl(), u"admin"_s, _qbittorrentPassword };
}

QList<qint64> DemoHomelab::childProcesses() const
{
    QList<qint64> ids;
    for (const QProcess *process : { &_agent, &_qbittorrent })
        if (process->state() != QProcess::NotRunning)
            ids.append(process->processId());
    return ids;
}

// Needs the sites to be listening, because their addresses are written as plain text. The
// indentation is part of the format: group, service and properties each sit four blanks deeper
// than the last.
void DemoHomelab::_writeServices()
{
    QString yaml = QString::fromLatin1(kServicesHeader);
    yaml += u"- Home:\n"
            "    - Notes:\n"
            "        href: %1\n"
            "        description: A small notes app with a sign-in form. Sign in with any name and password.\n"
            "        icon: mdi-notebook\n"
            "    - Status:\n"
            "        href: %2\n"
            "        description: What the demo runs, and where.\n"
            "        icon: mdi-heart-pulse\n"_s.arg(notesUrl(), statusUrl());
    if (_qbittorrentPort) {
        yaml += u"- Media:\n"
                "    - qBittorrent:\n"
                "        href: %1\n"
                "        description: Three small demo torrents. Sign-in admin; the password is in the vault.\n"
                "        icon: qbittorrent.png\n"_s.arg(qbittorrentUrl());
    }
    writeFile(servicesFile(), yaml.toUtf8());
}

// Starts a page server on a port the system picks; port() tells it afterwards. The handler runs to
// its end inside the coroutine without suspending, so it should be quick. The server is a child of
// this object, which frees it even when listening fails.
HttpServer *DemoHomelab::_serve(std::function<HttpServerResponse(const HttpServerRequest &)> handler)
{
    auto *server = new HttpServer({}, this);
    server->setHandler([handler = std::move(handler)](HttpServerRequest request)
                           -> QCoro::Task<std::optional<HttpServerResponse>> { co_return handler(request); });
    try {
        server->listen(QHostAddress(QString::fromLatin1(kLoopback)), 0);
    } catch (const HttpServerException &error) {
        throw DemoException(std::string("cannot listen on 127.0.0.1: ") + error.what());
    }
    return server;
}

void DemoHomelab::_startSites()
{
    _dashboard = _serve([this](const HttpServerRequest &request) {
        if (request.head.path == "/homepage.ico") {
            HttpServerResponse icon;
            icon.headers = { { "Content-Type", "image/svg+xml" } };
            icon.body = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'>"
                        "<rect width='16' height='16' rx='4' fill='#16a34a'/></svg>";
            return icon;
        }
        if (request.head.path != "/")
            return html(htmlPage(u"Not found"_s, kPageStyle, u"<main><h1>Not found</h1></main>"_s), 404);
        // Read at every request, so that a change the agent applied shows at the next reload.
        QFile file(servicesFile());
        const QByteArray yaml = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return html(dashboardPage(yaml, u"Demo homelab"_s));
    });
    _notesSite = _serve([this](const HttpServerRequest &request) { return _notes(request); });
    _statusSite = _serve([this](const HttpServerRequest &request) { return _status(request); });
}

// Works on the bytes it is given and reads no file. Names, links and descriptions pass through
// escaped() before they enter the page, and new fields must do the same.
QByteArray DemoHomelab::dashboardPage(const QByteArray &servicesYaml, const QString &title)
{
    static const QString style
        = u"*{box-sizing:border-box}body{margin:0;min-height:100vh;font:15px/1.4 system-ui,sans-serif;"
          "background:linear-gradient(160deg,#0f172a,#1e293b);color:#e2e8f0}"
          "header{display:flex;align-items:center;gap:12px;padding:28px 32px 8px}"
          "header h1{margin:0;font-size:22px;font-weight:600}header span{color:#94a3b8;font-size:13px}"
          ".groups{display:grid;grid-template-columns:repeat(auto-fill,minmax(280px,1fr));gap:24px;padding:16px 32px 32px}"
          "h2{margin:0 0 10px;font-size:16px;font-weight:600;color:#cbd5e1}"
          "a.card{display:flex;gap:12px;align-items:center;margin:0 0 10px;padding:12px;border-radius:10px;"
          "background:#ffffff14;color:inherit;text-decoration:none}a.card:hover{background:#ffffff24}"
          ".icon{flex:none;width:40px;height:40px;border-radius:10px;display:grid;place-items:center;"
          "font-weight:700;font-size:18px;color:#fff}.name{font-weight:600}.desc{color:#94a3b8;font-size:13px}"
          "footer{padding:0 32px 28px;color:#64748b;font-size:12px}.empty{color:#94a3b8}"_s;
    QString body = u"<header><div class=icon style=\"background:#16a34a\">⌂</div><div><h1>"_s + escaped(title)
        + u"</h1><span>Served on this computer by Oakharbor's demo</span></div></header><div class=groups>"_s;
    try {
        // When parse() throws, no group has been added yet, so the page keeps its header and
        // footer with one notice between them.
        const ServicesDocument document = ServicesDocument::parse(servicesYaml);
        for (const HomepageGroup &group : document.groups()) {
            body += u"<section><h2>"_s + escaped(group.name) + u"</h2>"_s;
            if (group.services.isEmpty())
                body += u"<div class=empty>No service yet.</div>"_s;
            for (const HomepageService &service : group.services) {
                const QString initial = service.name.isEmpty() ? u"?"_s : service.name.left(1).toUpper();
                body += u"<a class=card target=_blank href=\""_s + escaped(service.href) + u"\"><div class=icon style=\"background:"_s
                    + tileColour(service.name) + u"\">"_s + escaped(initial) + u"</div><div><div class=name>"_s
                    + escaped(service.name) + u"</div><div class=desc>"_s + escaped(service.description)
                    + u"</div></div></a>"_s;
            }
            body += u"</section>"_s;
        }
    } catch (const std::exception &) {
        body += u"<section><h2>services.yaml</h2><div class=empty>The file cannot be read.</div></section>"_s;
    }
    body += u"</div><footer>Change this page with Manage Homepage in Oakharbor; reload to see the change.</footer>"_s;
    // Homepage's pages link its icon by that name, which is how the program recognises a dashboard.
    QByteArray page = htmlPage(title, style, body);
    // Escaped text cannot contain a literal title tag, so the replacement meets only the one
    // htmlPage() wrote.
    page.replace("<title>", "<link rel=icon href=\"/homepage.ico\"><title>");
    return page;
}

// The agent lists the server's containers beside the dashboard (the manager page reads both at
// once). The demo has no Docker: this socket answers the one request the agent makes with the
// demo's own programs as containers, labelled as Homepage's Docker integration labels them.
void DemoHomelab::_startDockerEngine()
{
    _docker = new QLocalServer(this);
    _docker->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_docker->listen(_folder.filePath(u"docker.sock"_s)))
        throw DemoException("cannot listen on the demo's Docker socket: " + _docker->errorString().toStdString());
    connect(_docker, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QLocalSocket *socket = _docker->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Whatever was asked, once the head is in: the answer is the container list.
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (socket->property("answered").toBool()) {
                    socket->readAll();
                    return;
                }
                // The request's head may come in pieces, so what was read is kept in a property of
                // the socket until the blank line turns up. A head that reaches 16,384 bytes
                // without one is answered all the same, which bounds what is kept.
                QByteArray seen = socket->property("seen").toByteArray() + socket->readAll();
                if (!seen.contains("\r\n\r\n") && seen.size() < 16 * 1024) {
                    socket->setProperty("seen", seen);
                    return;
                }
                socket->setProperty("answered", true);
                const QByteArray body = _containers();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                // The socket closes only after the queued reply has been written.
                socket->disconnectFromServer();
            });
        }
    });
}

QByteArray DemoHomelab::_containers() const
{
    OrderedJson list = OrderedJson::array();
    const auto add = [&list](const char *name, const char *image, const char *state, const QString &title,
                         const char *group, const char *icon, const QString &href, quint16 port) {
        OrderedJson labels = OrderedJson::object();
        labels["homepage.name"] = title.toStdString();
        labels["homepage.group"] = group;
        labels["homepage.icon"] = icon;
        labels["homepage.href"] = href.toStdString();
        OrderedJson ports = OrderedJson::array();
        if (port)
            ports.push_back({ { "IP", kLoopback }, { "PrivatePort", 80 }, { "PublicPort", port }, { "Type", "tcp" } });
        // The id is the SHA-256 of the name in hex, 64 characters, so a container keeps its id
        // from one request to the next. The braces with key and value pairs become a JSON object.
        list.push_back({ { "Id", QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().toStdString() },
            { "Names", OrderedJson::array({ std::string("/") + name }) }, { "Image", image }, { "State", state },
            { "Labels", labels }, { "Ports", ports } });
    };
    add("notes", "demo/notes:1.0", "running", u"Notes"_s, "Home", "mdi-notebook", notesUrl(), _notesSite->port());
    add("status", "demo/status:1.0", "running", u"Status"_s, "Home", "mdi-heart-pulse", statusUrl(), _statusSite->port());
    if (_qbittorrentPort)
        add("qbittorrent", "qbittorrent-nox:4", "running", u"qBittorrent"_s, "Media", "qbittorrent.png", qbittorrentUrl(),
            _qbittorrentPort);
    // One that is not on the dashboard yet, to add from its container's hints.
    add("wiki", "demo/wiki:2.3", "exited", u"Wiki"_s, "Home", "mdi-book-open", u"http://127.0.0.1:8090/"_s, 0);
    return QByteArray::fromStdString(list.dump());
}

HttpServerResponse DemoHomelab::_notes(const HttpServerRequest &request)
{
    const QByteArray &path = request.head.path;
    const QByteArray session = cookieValue(request.head, "notes_session");
    // The insert and remove below can invalidate this iterator. Both of those branches return
    // without using it and must go on doing so.
    const auto user = _notesSessions.constFind(session);
    if (request.head.method == "POST" && path == "/login") {
        const QUrlQuery form = formOf(request.body);
        // Blanks around the name are dropped, those in the password are kept. The password is only
        // tested for being empty; it is neither stored nor compared.
        const QString name = form.queryItemValue(u"username"_s, QUrl::FullyDecoded).trimmed();
        const QString password = form.queryItemValue(u"password"_s, QUrl::FullyDecoded);
        if (name.isEmpty() || password.isEmpty())
            return redirect("/?missing=1");
        const QByteArray id = randomText(18);
        _notesSessions.insert(id, name);
        return redirect("/", "notes_session=" + id + "; Path=/; HttpOnly; SameSite=Lax");
    }
    if (request.head.method == "POST" && path == "/logout") {
        // Both sides forget the session: the entry goes here, and Max-Age=0 makes the browser drop
        // its cookie.
        _notesSessions.remove(session);
        return redirect("/", "notes_session=; Path=/; Max-Age=0");
    }
    if (path != "/")
        return html(htmlPage(u"Notes"_s, kPageStyle, u"<main><h1>Not found</h1></main>"_s), 404);
    // A cookie left from an earlier demo carries an id that this map lacks, so its browser gets
    // the form again.
    if (!session.isEmpty() && user != _notesSessions.constEnd()) {
        return html(htmlPage(u"Notes"_s, kPageStyle,
            u"<main><h1>Notes</h1><p>Signed in as <b>"_s + escaped(*user)
                + u"</b>.</p><ul><li>Oakharbor offered to keep this sign-in in its vault.</li>"
                  "<li>Sign out and open Notes again: the form is filled for you.</li>"
                  "<li>Try Manage Homepage to add a service to the dashboard.</li></ul>"
                  "<form method=post action=/logout><button type=submit>Sign out</button></form></main>"_s));
    }
    const bool missing = request.head.query.contains("missing=1");
    return html(htmlPage(u"Notes — sign in"_s, kPageStyle,
        u"<main><h1>Notes</h1><p>Any name and password will do: Oakharbor offers to save them, "
        "and fills them in the next time.</p>"_s
            + (missing ? u"<p class=error>Enter a name and a password.</p>"_s : QString())
            + u"<form method=post action=/login><label for=username>Name</label>"
              "<input id=username name=username autocomplete=username>"
              "<label for=password>Password</label>"
              "<input id=password name=password type=password autocomplete=current-password>"
              "<button type=submit>Sign in</button></form></main>"_s));
}

HttpServerResponse DemoHomelab::_status(const HttpServerRequest &request) const
{
    if (request.head.path != "/")
        return html(htmlPage(u"Status"_s, kPageStyle, u"<main><h1>Not found</h1></main>"_s), 404);
    // The mark tells whether the program runs now, the address whether it has a port. One that
    // started and ended later shows its address with the white mark.
    const auto row = [](const QString &name, const QString &address, bool up) {
        return u"<tr><td>"_s + (up ? u"🟢"_s : u"⚪"_s) + u"</td><td>"_s + escaped(name) + u"</td><td>"_s
            + escaped(address.isEmpty() ? u"not started"_s : address) + u"</td></tr>"_s;
    };
    QString rows = row(u"Dashboard"_s, dashboardUrl(), true) + row(u"Notes"_s, notesUrl(), true)
        + row(u"Companion agent"_s, agentLocalUrl(), _agent.state() == QProcess::Running)
        + row(u"qBittorrent"_s, qbittorrentUrl(), _qbittorrent.state() == QProcess::Running);
    return html(htmlPage(u"Status"_s, kPageStyle,
        u"<main><h1>Status</h1><p>Everything listens on 127.0.0.1 only and is deleted when Oakharbor closes.</p>"
        "<table>"_s
            + rows + u"</table></main>"_s));
}

void DemoHomelab::_startAgent(const QString &program)
{
    const QString directory = _folder.filePath(u"agent"_s);
    // The companion's own install step makes the token, as on a real server.
    QProcess install;
    install.start(program, { u"--config-dir"_s, directory, u"--generate-token"_s });
    // Three things must hold before the output is read as a token: the program started and ended
    // within 15 seconds, it did not crash, and it returned 0.
    if (!install.waitForFinished(15000) || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0)
        throw DemoException("oakharbor-agent --generate-token failed: " + install.readAllStandardError().toStdString());
    // The token on the first line, the pairing text after it.
    _agentToken = QString::fromLatin1(install.readAllStandardOutput().split('\n').value(0).trimmed());

    ProcessControl::system().endWithThisProgram(_agent);
    // Standard output is searched for the listening line, so errors must stay out of it. Kept
    // apart, they supply the message of the exception below.
    _agent.setProcessChannelMode(QProcess::SeparateChannels);
    _agent.start(program,
        { u"--config-dir"_s, directory, u"--listen"_s, u"127.0.0.1:0"_s, u"--docker-socket"_s,
            _docker->fullServerName() });
    // It prints the address it listens on once it does (the port is the system's choice), then
    // its certificate's fingerprint.
    static const QRegularExpression listening(
        u"Listening on https://127\\.0\\.0\\.1:(\\d+)\\s+Certificate SHA-256: ([0-9a-f]{4}(?: [0-9a-f]{4}){15})"_s);
    // The announcement may arrive in several reads, so the pattern is tried on all the output so
    // far. Its first group is the port. The second holds 1 + 15 blocks of four hex digits, which
    // without the blanks are 64 digits, the 32 bytes of a SHA-256.
    QByteArray output;
    // The 10 seconds count anew for each piece of output, so they do not limit the whole start.
    // The loop also ends when the program exits.
    while (_agent.waitForReadyRead(10000)) {
        output += _agent.readAllStandardOutput();
        const QRegularExpressionMatch match = listening.match(QString::fromLatin1(output));
        if (match.hasMatch()) {
            _agentPort = quint16(match.captured(1).toUInt());
            _agentCertificate = match.captured(2).remove(u' ');
            return;
        }
    }
    const QByteArray errors = _agent.readAllStandardError();
    _stopProcess(_agent);
    throw DemoException("oakharbor-agent did not start: " + errors.toStdString());
}

void DemoHomelab::_startQbittorrent(const QString &program)
{
    // What qBittorrent keeps goes under this profile folder, so the demo does not touch the
    // settings of a qBittorrent the user already has.
    const QString profile = _folder.filePath(u"qbittorrent"_s);
    const QString downloads = profile + u"/downloads"_s;
    const QString torrents = profile + u"/torrents"_s;
    QDir().mkpath(downloads);
    QDir().mkpath(torrents);

    // Every way of finding peers is off and the session is bound to the loopback interface:
    // the demo sends nothing beyond this computer.
    const QString config = u"[LegalNotice]\nAccepted=true\n\n"
                           "[BitTorrent]\n"
                           "Session\\DHTEnabled=false\nSession\\LSDEnabled=false\nSession\\PeXEnabled=false\n"
                           "Session\\Interface=lo\nSession\\InterfaceName=lo\nSession\\InterfaceAddress=127.0.0.1\n"
                           "Session\\Port=%1\nSession\\DefaultSavePath=%2\n"
                           "Session\\AnonymousModeEnabled=true\n\n"
                           "[Network]\nPortForwardingEnabled=false\n\n"
                           "[Preferences]\n"
                           "Connection\\ResolvePeerCountries=false\nConnection\\UPnP=false\n"
                           "WebUI\\Address=127.0.0.1\nWebUI\\Port=%3\nWebUI\\UseUPnP=false\n"
                           "WebUI\\LocalHostAuth=true\nWebUI\\Username=admin\n"
                           "WebUI\\Password_PBKDF2=\"@ByteArray(%4)\"\n"_s
                               .arg(QString::number(freePort()), downloads, QString::number(_qbittorrentPort),
                                   QString::fromLatin1(qbittorrentPasswordHash(_qbittorrentPassword.toUtf8())));
    // Readable by the owner only, because it holds the password hash. The values were put in by a
    // single arg() call, which does not look for markers in text it has just inserted, so a % in
    // the folder's path stays as it is. The WebUI port must be the one already written in
    // services.yaml.
    writeFile(profile + u"/qBittorrent/config/qBittorrent.conf"_s, config.toUtf8(), FileAccess::OwnerOnly);

    // Two torrents whose data is here (they seed at once) and one without (it waits for peers
    // that never come, as a download does).
    struct Sample
    {
        QString name;
        int size;
        bool present;
    };
    const Sample samples[] = {
        { u"holiday-photos.tar"_s, 384 * 1024, true },
        { u"home-server-notes.pdf"_s, 96 * 1024, true },
        { u"open-movie-trailer.mkv"_s, 768 * 1024, false },
    };
    QStringList arguments { u"--profile="_s + profile, u"--save-path="_s + downloads };
    char seed = 'a';
    for (const Sample &sample : samples) {
        // Each sample gets the next letter as its seed, so the contents differ. The absent file's
        // content is made too, since its torrent needs the piece hashes.
        const QByteArray content = sampleBytes(sample.size, seed++);
        if (sample.present)
            writeFile(downloads + u'/' + sample.name, content);
        const QString file = torrents + u'/' + sample.name + u".torrent"_s;
        writeFile(file, torrentFile(sample.name, content, 16 * 1024));
        arguments.append(file);
    }

    ProcessControl::system().endWithThisProgram(_qbittorrent);
    _qbittorrent.setProcessChannelMode(QProcess::MergedChannels);
    // Nothing here reads the program's output, so it is discarded instead of piling up in memory.
    // The merged channels send its errors the same way.
    _qbittorrent.setStandardOutputFile(QProcess::nullDevice());
    // If the start fails, the port goes back to 0, and qbittorrentUrl(), qbittorrentLogin() and
    // _containers() then report no qBittorrent.
    _qbittorrent.start(program, arguments);
    // It comes up while the user reads the setup screen; a failure to start shows on the
    // status page.
    if (!_qbittorrent.waitForStarted(10000))
        _qbittorrentPort = 0;
}

QByteArray DemoHomelab::torrentFile(const QString &name, const QByteArray &content, int pieceLength)
{
    // One 20-byte SHA-1 per piece, joined without separators; the last piece may be shorter.
    // 40,000 bytes in pieces of 16,384 give pieces of 16,384, 16,384 and 7,232 bytes, so 60 bytes
    // of hashes. pieceLength must be above 0, or the loop would never advance.
    QByteArray pieces;
    for (qsizetype offset = 0; offset < content.size(); offset += pieceLength)
        pieces += QCryptographicHash::hash(
            QByteArrayView(content).sliced(offset, qMin<qsizetype>(pieceLength, content.size() - offset)), QCryptographicHash::Sha1);
    // Keys in byte order, as bencoding requires.
    const QByteArray info = "d6:lengthi" + QByteArray::number(content.size()) + "e4:name" + bencodeString(name.toUtf8())
        + "12:piece lengthi" + QByteArray::number(pieceLength) + "e6:pieces" + bencodeString(pieces) + "7:privatei1ee";
    // The outer keys are in byte order as well, "created by" before "info". The last e closes the
    // outer dictionary; the one that closes info is already in it.
    return "d10:created by" + bencodeString("Oakharbor demo") + "4:info" + info + 'e';
}

void DemoHomelab::_stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // A polite request first, so that the program can save its state. Only after 10 seconds is it
    // killed, with 5 more to see it end, so one call can block for about 15 seconds.
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
