// The log-out handlers hear the X session manager: a small manager in a child process asks the
// window to save for a shutdown, then tells it to die.
#include <gtest/gtest.h>

#if __has_include(<X11/SM/SMlib.h>)

#include "gui_support.h"
#include "log/save_starter.h"
#include "platform/clock.h"
#include "window/gui/main_window.h"
#include "window/gui/session.h"
#include "window/meter_view.h"
#include "window/options.h"

// After the toolkit's headers: the X11 ones define macros (Status, Bool) that gdkmm's own names
// would otherwise meet.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- the session manager, run in the child ----

bool SavedForShutdown = false;
// Set once the client's connection is closed. The serve loop checks it before each poll and
// between messages, so nothing more is read from a connection after it is cleaned up.
bool Closed = false;

// Accepts every host. The listener installs it as its host-based check, so a client on the local
// socket needs no authentication entry.
Bool AnyLocalClient(char*) {
    return True;
}

// Frees the id the client offered and hands out a fixed one instead. It then asks at once for a
// local save with shutdown set and no interaction; the client's answer arrives in
// SaveYourselfDone.
Status RegisterClient(SmsConn Conn, SmPointer, char* PreviousId) {
    std::free(PreviousId);
    char* id = strdup("1zmtx-session-test");
    SmsRegisterClientReply(Conn, id);
    std::free(id);
    // The user logs out at once.
    SmsSaveYourself(Conn, SmSaveLocal, True, SmInteractStyleNone, False);
    return 1;
}

// Records whether the save succeeded, then tells the client to die. The client's leaving ends in
// CloseConnection.
void SaveYourselfDone(SmsConn Conn, SmPointer, Bool Success) {
    SavedForShutdown = Success;
    SmsDie(Conn);
}

// Frees the reasons and cleans up the connection before setting Closed, which ends
// RunSessionManager's loop.
void CloseConnection(SmsConn Conn, SmPointer, int Count, char** Reasons) {
    SmFreeReasons(Count, Reasons);
    SmsCleanUp(Conn);
    Closed = true;
}

// Frees every property the client sends; none are kept.
void SetProperties(SmsConn, SmPointer, int Count, SmProp** Props) {
    for (int i = 0; i < Count; ++i) SmFreeProperty(Props[i]);
    std::free(Props);
}

// Frees the names and the array that holds them.
void DeleteProperties(SmsConn, SmPointer, int Count, char** Names) {
    for (int i = 0; i < Count; ++i) std::free(Names[i]);
    std::free(Names);
}

// Answers any query for properties with an empty list.
void GetProperties(SmsConn Conn, SmPointer) {
    SmsReturnProperties(Conn, 0, nullptr);
}

// Zeroes the callback table, so no field is left unset. Messages the test does not use get empty
// lambdas, and the mask names every callback set here.
Status NewClient(SmsConn, SmPointer, unsigned long* Mask, SmsCallbacks* Callbacks, char**) {
    *Callbacks = {};
    Callbacks->register_client.callback = RegisterClient;
    Callbacks->interact_request.callback = [](SmsConn, SmPointer, int) {};
    Callbacks->interact_done.callback = [](SmsConn, SmPointer, Bool) {};
    Callbacks->save_yourself_request.callback = [](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {
    };
    Callbacks->save_yourself_phase2_request.callback = [](SmsConn, SmPointer) {};
    Callbacks->save_yourself_done.callback = SaveYourselfDone;
    Callbacks->close_connection.callback = CloseConnection;
    Callbacks->set_properties.callback = SetProperties;
    Callbacks->delete_properties.callback = DeleteProperties;
    Callbacks->get_properties.callback = GetProperties;
    *Mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    return 1;
}

// Serves one client on a local (Unix-socket) listener only; the network id goes to IdPipe.
// Exit code 0 when the client answered the shutdown save with success and then left.
int RunSessionManager(int IdPipe) {
    // SIGALRM ends the child after 30 seconds if no client ever leaves, so the test's waitpid
    // still returns.
    alarm(30);
    char error[256] = {};
    // Each failing step returns its own code from 10 to 13. Code 14 means the client left without
    // a successful save.
    if (!SmsInitialize("zmtx-test", "1.0", NewClient, nullptr, AnyLocalClient, sizeof error, error))
        return 10;
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) return 11;
    IceListenObj local = nullptr;
    for (int i = 0; i < count; ++i) {
        char* id = IceGetListenConnectionString(listeners[i]);
        // Only the first local listener is served. Its id is written with its terminating NUL,
        // which is where the parent stops reading.
        if (std::strncmp(id, "local/", 6) == 0 && !local) {
            local = listeners[i];
            (void)!write(IdPipe, id, std::strlen(id) + 1);
        } else {
            // Only the Unix socket is served: nothing listens on the network.
            close(IceGetListenConnectionNumber(listeners[i]));
        }
        std::free(id);
    }
    // Closing the write end lets the parent's read end even when no id was written.
    close(IdPipe);
    if (!local) return 12;
    IceSetHostBasedAuthProc(local, AnyLocalClient);

    std::vector<IceConn> conns;
    while (!Closed) {
        // Slot 0 is the listener; slot i holds the connection conns[i - 1].
        std::vector<pollfd> p = {{IceGetListenConnectionNumber(local), POLLIN, 0}};
        for (IceConn c : conns) p.push_back({IceConnectionNumber(c), POLLIN, 0});
        if (poll(p.data(), p.size(), -1) < 0) continue;
        if (p[0].revents & POLLIN) {
            IceAcceptStatus status;
            if (IceConn c = IceAcceptConnection(local, &status)) conns.push_back(c);
        }
        // Stops as soon as Closed is set, because that connection has already been cleaned up.
        for (size_t i = 1; i < p.size() && !Closed; ++i) {
            if (!p[i].revents) continue;
            if (IceProcessMessages(conns[i - 1], nullptr, nullptr) == IceProcessMessagesIOError)
                return 13;
        }
    }
    IceFreeListenObjs(count, listeners);  // takes the socket file away
    return SavedForShutdown ? 0 : 14;
}

// ---- the logger's side ----

class SessionTest : public testing::Test {
  protected:
    void SetUp() override {
        InitSettings();
        ResetSaveLogForTest();
        // Cleared so that no manager from the surrounding desktop is reached.
        unsetenv("SESSION_MANAGER");
    }
    void TearDown() override {
        // The watch is stopped before the window it reports to is destroyed.
        StopSessionWatch();
        unsetenv("SESSION_MANAGER");
        Window.reset();
        WaitForSaveLog();
        DrainEvents();
        std::filesystem::remove_all(DataFolder);
        InitSettings();
    }
    std::unique_ptr<TTarvZMTx> Window;
    const std::string DataFolder =
        testing::TempDir() + "zmtx-session-" + std::to_string(getpid()) + "/";
};

TEST_F(SessionTest, WithoutAManagerNothingIsWatched) {
    Window = std::make_unique<TTarvZMTx>();
    EXPECT_FALSE(StartSessionWatch(*Window, "zmtx-logger"));
}

TEST_F(SessionTest, LogOutSavesThenDisconnects) {
    int idPipe[2];
    ASSERT_EQ(pipe(idPipe), 0);
    // Forked before the window exists, so the child holds no toolkit state it could disturb.
    const pid_t manager = fork();
    ASSERT_GE(manager, 0);
    if (manager == 0) {
        close(idPipe[0]);
        _exit(RunSessionManager(idPipe[1]));
    }
    close(idPipe[1]);
    std::string networkId;
    char c;
    while (read(idPipe[0], &c, 1) == 1 && c != '\0') networkId += c;
    close(idPipe[0]);
    ASSERT_EQ(networkId.rfind("local/", 0), 0u) << networkId;
    setenv("SESSION_MANAGER", networkId.c_str(), 1);

    StartTime = Now() - 1.0;
    ResetMeterView(DataFolder);
    // Three buffered rows, stamped Now() minus 1/86400, 2/86400 and 3/86400. They give the
    // shutdown save something to write.
    for (int i = 1; i <= 3; ++i) SaveBuffer[i].Time = Now() - i / 86400.0;
    SaveRowCount = 3;
    Window = std::make_unique<TTarvZMTx>();
    Window->show();
    ASSERT_TRUE(StartSessionWatch(*Window, "zmtx-logger"));
    EXPECT_TRUE(RunUntil([&] { return Window->Caption() == "End Session......."; },
                         std::chrono::seconds(10)));
    // Expects the save started by the manager's request to have written the rows.
    EXPECT_EQ(Window->zmtxstb.SimpleText(), " Writing data to measurement file, result:1");

    int status = 0;
    // Blocks until the manager exits. Exit code 0 means it saw a successful save and then the
    // close.
    ASSERT_EQ(waitpid(manager, &status, 0), manager);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the manager heard the save done, then the client left";
}

}  // namespace

#endif
