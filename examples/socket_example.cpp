// A loopback conversation with the Socket class: one object listens on a
// port the system chooses and accepts in the background, another connects
// and sends a line, and the accepted connection answers it.
#include <cstdio>

#include "VnSocket.h"
#include "VnString.h"

int main()
{
    std::printf("Socket example: a line sent over loopback and answered\n");

    VnSocket listener;
    if (!listener.BindAndListen(0, 5)) {
        std::printf("BindAndListen failed:\n%s\n", listener.lastErrorText());
        return 1;
    }
    int port = listener.get_ListenPort();
    // The accept runs on a thread of its own while this thread connects.
    listener.AsyncAcceptStart(5000);

    VnSocket client;
    client.put_MaxReadIdleMs(5000);
    if (!client.Connect("localhost", port, false, 5000)) {
        std::printf("Connect failed:\n%s\n", client.lastErrorText());
        return 1;
    }
    client.SendString("hello over TCP\r\n");

    while (!listener.get_AsyncAcceptFinished())
        listener.SleepMs(10);
    VnSocket* server = listener.AsyncAcceptSocket();
    if (!server) {
        std::printf("accept failed:\n%s\n", listener.asyncAcceptLog());
        return 1;
    }
    server->put_MaxReadIdleMs(5000);
    const char* line = server->receiveToCRLF();
    std::printf("server received: %s", line ? line : "(nothing)\n");
    server->SendString("and back\r\n");
    const char* answer = client.receiveToCRLF();
    std::printf("client received: %s", answer ? answer : "(nothing)\n");

    client.Close(1000);
    server->Close(1000);
    delete server;
    return 0;
}
