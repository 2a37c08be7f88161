// The FTP client against a tiny FTP server this program runs itself on loopback (so it needs no
// network): connect and log in, upload text and a file with progress events, read both back,
// ask a file's size, rename, delete and disconnect.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "VnByteData.h"
#include "VnFtp2.h"
#include "VnFtp2Progress.h"
#include "VnString.h"

namespace {

// One control connection at a time, passive data connections, files kept in
// memory: just enough FTP (RFC 959) for the example.
class TinyFtpServer {
public:
    // The thread starts in the constructor body, when every member is already built; started from
    // the initializer list, it could reach m_files before that map exists.
    TinyFtpServer() : m_listen(listenOn(m_port)) { m_thread = std::thread([this] { serve(); }); }
    // Shutting the listener down releases a serve() still waiting in its first accept. The join
    // then waits for serve() to return, which with a client connected happens on QUIT or when that
    // connection ends.
    ~TinyFtpServer()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    // Binding to port 0 lets the system pick a free port, and getsockname reads back which one.
    // The result goes out through port in host byte order, and only loopback clients can connect.
    static int listenOn(int& port)
    {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(s, 1);
        socklen_t n = sizeof(a);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        return s;
    }
    static void say(int c, const std::string& line)
    {
        // FTP replies end in CRLF. MSG_NOSIGNAL keeps a send to a closed connection from killing
        // the process with SIGPIPE.
        std::string l = line + "\r\n";
        (void)!::send(c, l.data(), l.size(), MSG_NOSIGNAL);
    }
    // Serves a single control connection from greeting to QUIT or disconnect and then returns,
    // ending the thread. Commands are handled strictly one after another, so a transfer finishes
    // before the next command is read.
    void serve()
    {
        int c = ::accept(m_listen, nullptr, nullptr);
        if (c < 0)
            return;
        say(c, "220 tiny example server");
        std::string buf;
        int pasv = -1;
        char chunk[4096];
        for (;;) {
            size_t eol;
            // TCP keeps no line boundaries: one recv may bring half a command or several. Bytes
            // gather in buf until a CRLF appears, and whatever follows it stays for the next
            // round.
            while ((eol = buf.find("\r\n")) == std::string::npos) {
                ssize_t k = ::recv(c, chunk, sizeof(chunk), 0);
                if (k <= 0) {
                    ::close(c);
                    return;
                }
                buf.append(chunk, (size_t)k);
            }
            std::string line = buf.substr(0, eol);
            buf.erase(0, eol + 2);
            std::string verb = line.substr(0, line.find(' '));
            // "STOR hello.txt" gives verb "STOR" and the rest from index 5, "hello.txt". A line
            // without a space, such as "PASV", is all verb and leaves arg empty.
            std::string arg = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
            if (verb == "USER")
                say(c, "331 password please");
            else if (verb == "PASS")
                say(c, "230 welcome");
            else if (verb == "SYST")
                say(c, "215 UNIX Type: L8");
            else if (verb == "FEAT")
                say(c, "211-Features:\r\n SIZE\r\n211 End");
            else if (verb == "TYPE" || verb == "NOOP")
                say(c, "200 ok");
            else if (verb == "PASV") {
                int port = 0;
                // The data socket already listens when the reply goes out, so the client can
                // connect at once. The port travels as two numbers: 50000 is sent as 195,80, since
                // 195 * 256 + 80 = 50000.
                pasv = listenOn(port);
                say(c, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                           std::to_string(port % 256) + ")");
            }
            else if (verb == "STOR" || verb == "RETR") {
                bool store = verb == "STOR";
                // A missing file is turned away before m_files[arg] is used, because operator[]
                // would create an empty entry. The passive listener is closed too, as no transfer
                // will use it.
                if (!store && !m_files.count(arg)) {
                    say(c, "550 no such file");
                    ::close(pasv);
                    continue;
                }
                say(c, store ? "150 send it" : "150 Opening (" + std::to_string(m_files[arg].size()) + " bytes)");
                // Each passive listener serves one data connection and is closed as soon as that
                // is accepted, so every transfer needs its own PASV first.
                int d = ::accept(pasv, nullptr, nullptr);
                ::close(pasv);
                if (store) {
                    std::string data;
                    ssize_t k;
                    // An upload carries no length; the client closing the data connection marks
                    // its end, which makes recv return 0.
                    while ((k = ::recv(d, chunk, sizeof(chunk), 0)) > 0)
                        data.append(chunk, (size_t)k);
                    m_files[arg] = data;
                }
                else
                    (void)!::send(d, m_files[arg].data(), m_files[arg].size(), MSG_NOSIGNAL);
                ::close(d);
                say(c, "226 transfer complete");
            }
            else if (verb == "LIST") {
                // One Unix "ls -l" line per file.
                std::string text;
                // The map iterates in name order, so the listing comes out sorted by file name.
                for (const auto& kv : m_files)
                    text += "-rw-r--r--   1 demo demo " + std::to_string(kv.second.size()) + " Jan  1  2024 " +
                            kv.first + "\r\n";
                say(c, "150 Here comes the listing");
                int d = ::accept(pasv, nullptr, nullptr);
                ::close(pasv);
                (void)!::send(d, text.data(), text.size(), MSG_NOSIGNAL);
                ::close(d);
                say(c, "226 listing sent");
            }
            else if (verb == "SIZE")
                say(c, m_files.count(arg) ? "213 " + std::to_string(m_files[arg].size()) : "550 no such file");
            else if (verb == "RNFR") {
                // A rename takes two commands, so the old name is kept here until RNTO supplies
                // the new one.
                m_renameFrom = arg;
                say(c, "350 ready for RNTO");
            }
            else if (verb == "RNTO") {
                m_files[arg] = m_files[m_renameFrom];
                m_files.erase(m_renameFrom);
                say(c, "250 renamed");
            }
            else if (verb == "DELE")
                say(c, m_files.erase(arg) ? "250 deleted" : "550 no such file");
            else if (verb == "QUIT") {
                say(c, "221 bye");
                ::close(c);
                return;
            }
            else
                say(c, "502 not implemented");
        }
    }

    // Members are initialized in declaration order, so m_port must stay ahead of m_listen:
    // listenOn stores the chosen port in it, and a later initializer would reset it to 0.
    int m_port = 0;
    int m_listen;
    std::thread m_thread;
    // File contents by name. Only the server thread uses the map while it runs, so there is no
    // lock.
    std::map<std::string, std::string> m_files;
    std::string m_renameFrom;
};

// Prints the begin and end of each file transfer and the percentages.
class Progress : public VnFtp2Progress {
public:
    ~Progress() override { detachProgressImpl(); }
    bool BeginUploadFile(const char* path) override
    {
        std::printf("  uploading %s\n", path);
        return false;
    }
    void EndUploadFile(const char* path, long long n) override { std::printf("  uploaded %s (%lld bytes)\n", path, n); }
    bool PercentDone(int pct) override
    {
        // Lower percentages are dropped, to keep the output to one line.
        if (pct == 100)
            std::printf("  100%% done\n");
        return false;
    }
};

}  // namespace

int main()
{
    // Both objects are declared before the client and so are destroyed after it: the client holds
    // a pointer to progress, and the server's destructor waits for the connection to end.
    TinyFtpServer server;
    Progress progress;

    VnFtp2 ftp;
    ftp.put_Hostname("127.0.0.1");
    ftp.put_Port(server.port());
    ftp.put_Username("demo");
    ftp.put_Password("demo-password");
    ftp.put_EventCallbackObject(&progress);
    if (!ftp.Connect()) {
        std::printf("connect failed:\n%s\n", ftp.lastErrorText());
        return 1;
    }
    std::printf("connected: %s\n", ftp.greeting());

    if (!ftp.PutFileFromTextData("hello.txt", "Hello over FTP.\n", "utf-8"))
        return 1;
    const char* path = "ftp2_example_upload.bin";
    FILE* f = std::fopen(path, "wb");
    // Writes 100000 bytes counting 0 to 250 over and over, far more than the server's 4096-byte
    // chunk, so the upload takes many reads.
    for (int i = 0; i < 100000; ++i)
        std::fputc(i % 251, f);
    std::fclose(f);
    if (!ftp.PutFile(path, "data.bin"))
        return 1;
    std::remove(path);

    std::printf("hello.txt reads: %s", ftp.getRemoteFileTextData("hello.txt"));
    VnByteData bytes;
    if (!ftp.GetRemoteFileBinaryData("data.bin", bytes))
        return 1;
    std::printf("data.bin came back with %lu bytes\n", (unsigned long)bytes.getSize());
    // The listing is fetched once and read entry by entry from the cache.
    int n = ftp.GetDirCount();
    for (int i = 0; i < n; ++i)
        std::printf("  listed: %s, %lld bytes\n", ftp.filename(i), ftp.GetSize64(i));
    VnString reply;
    // The server answers this with "213 100000", the size of the stored upload.
    ftp.SendCommand("SIZE data.bin", reply);
    std::printf("SIZE answers: %s\n", reply.getString());

    ftp.RenameRemoteFile("hello.txt", "greeting.txt");
    ftp.DeleteRemoteFile("data.bin");
    // RNTO removed the old name from the server's map, so this download should meet the 550 reply
    // and print "gone".
    std::printf("hello.txt after the rename is %s\n",
                ftp.GetRemoteFileBinaryData("hello.txt", bytes) ? "still there" : "gone");
    ftp.Disconnect();
    std::printf("disconnected\n");
    return 0;
}
