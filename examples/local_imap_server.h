// A tiny IMAP server the IMAP examples start on loopback so that they run
// offline: python3 answering one session from a fixed mailbox of three
// messages (LOGIN, LIST, SELECT, SEARCH, FETCH, STORE, NOOP, LOGOUT), on a
// port the system chooses. Not part of the library, and no real server.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

class LocalImapServer {
public:
    bool start()
    {
        char dir[] = "vorn-imap-example-XXXXXX";
        if (!mkdtemp(dir))
            return false;
        m_dir = dir;
        m_script = m_dir + "/server.py";
        FILE* f = std::fopen(m_script.c_str(), "w");
        if (!f)
            return false;
        std::fputs(
            "import re, socket\n"
            "msgs = [b'From: ann@example.com\\r\\nSubject: Lunch on Friday\\r\\n\\r\\nNoon at the usual place.\\r\\n',\n"
            "        b'From: bob@example.com\\r\\nSubject: Build report\\r\\n\\r\\nAll green.\\r\\n',\n"
            "        b'From: cy@example.com\\r\\nSubject: Re: Lunch on Friday\\r\\n\\r\\nCount me in.\\r\\n']\n"
            "flags = [set(), {'\\\\Seen'}, set()]\n"
            "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1)\n"
            "print(s.getsockname()[1], flush=True)\n"
            "s.settimeout(60)\n"
            "c, _ = s.accept(); f = c.makefile('rb')\n"
            "def out(x): c.sendall(x if isinstance(x, bytes) else x.encode())\n"
            "out('* OK example IMAP server ready\\r\\n')\n"
            "for raw in f:\n"
            "    line = raw.decode().rstrip('\\r\\n'); tag, _, rest = line.partition(' ')\n"
            "    words = rest.split(' '); cmd = words[0].upper(); uid = cmd == 'UID'\n"
            "    if uid: words = words[1:]; cmd = words[0].upper()\n"
            "    if cmd == 'LOGOUT': out('* BYE\\r\\n' + tag + ' OK\\r\\n'); break\n"
            "    if cmd in ('SELECT', 'EXAMINE'):\n"
            "        out('* 3 EXISTS\\r\\n* OK [UIDVALIDITY 7] ok\\r\\n* OK [UIDNEXT 4] ok\\r\\n')\n"
            "    elif cmd == 'LIST':\n"
            "        out('* LIST (\\\\HasNoChildren) \"/\" INBOX\\r\\n* LIST (\\\\HasNoChildren) \"/\" Archive\\r\\n')\n"
            "        out('* LIST (\\\\Noselect \\\\HasChildren) \"/\" Projects\\r\\n')\n"
            "    elif cmd == 'SEARCH':\n"
            "        crit = ' '.join(words[1:]).upper()\n"
            "        hits = [i + 1 for i, m in enumerate(msgs) if 'LUNCH' not in crit or b'Lunch' in m]\n"
            "        out('* SEARCH ' + ' '.join(map(str, hits)) + '\\r\\n')\n"
            "    elif cmd == 'FETCH':\n"
            "        n = int(words[1]) - 1\n"
            "        if 0 <= n < len(msgs):\n"
            "            head = '* %d FETCH (UID %d FLAGS (%s) INTERNALDATE \"01-Mar-2024 09:00:00 +0000\" BODY[] {%d}\\r\\n' % (\n"
            "                n + 1, n + 1, ' '.join(sorted(flags[n])), len(msgs[n]))\n"
            "            out(head.encode() + msgs[n] + b')\\r\\n')\n"
            "    elif cmd == 'STORE':\n"
            "        n = int(words[1]) - 1; names = re.findall(r'\\\\?\\$?\\w+', ' '.join(words[3:]))\n"
            "        (flags[n].update if words[2].startswith('+') else flags[n].difference_update)(names)\n"
            "    out(tag + ' OK done\\r\\n')\n",
            f);
        std::fclose(f);
        std::string cmd = "python3 -u '" + m_script + "' 2>/dev/null";
        m_pipe = popen(cmd.c_str(), "r");
        if (!m_pipe)
            return false;
        char line[32] = {0};
        if (!std::fgets(line, sizeof(line), m_pipe))
            return false;
        m_port = std::atoi(line);
        return m_port > 0;
    }
    int port() const { return m_port; }
    ~LocalImapServer()
    {
        if (m_pipe)
            pclose(m_pipe);
        if (!m_script.empty())
            std::remove(m_script.c_str());
        if (!m_dir.empty())
            rmdir(m_dir.c_str());
    }

private:
    FILE* m_pipe = nullptr;
    int m_port = 0;
    std::string m_dir;
    std::string m_script;
};
