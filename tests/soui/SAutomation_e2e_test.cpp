// A kit program driven only through its VNSM_AUTOMATION socket.
#include "platform/soui/res/SUiContext.h"
#include "tests/support/AutomationLine.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace
{
// Starts a new program for each test, with its socket in that test's own directory, so the counter
// reads 0 at the start of each. SetUp returns once the program has reported that it listens.
class Automation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        socketPath = (dir.Path() / "a.sock").string();
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        // The test's own environment is copied first, because the array given to posix_spawn
        // replaces the child's whole environment.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back("VNSM_AUTOMATION=" + socketPath);
        // SDL's dummy video driver needs no display.
        env.push_back("SDL_VIDEODRIVER=dummy");
        // Filled only after env is complete: these pointers lead into its strings, and a later
        // push_back could move them.
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        // The array carries no length, so a null pointer has to mark its end.
        envp.push_back(nullptr);
        const std::string program = std::string(VNSM_BIN_DIR) + "/kit_automation_demo";
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe, and the child closes the
        // read end it has no use for.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's copy closed, the child holds the write end. If it dies early, read
        // returns 0 and the loop below ends instead of waiting for more.
        close(out[1]);
        // The program says "ready" once it listens.
        std::string said;
        pollfd p{out[0], POLLIN, 0};
        char c = 0;
        // Reads one byte at a time and stops at "ready", at the end of the output, on an error, or
        // after 30 seconds of silence. The limit applies to each wait, not to the whole start.
        while (said.find("ready") == std::string::npos && poll(&p, 1, 30000) == 1 && read(out[0], &c, 1) == 1)
            said += c;
        close(out[0]);
        ASSERT_NE(said.find("ready"), std::string::npos) << said;
    }
    void TearDown() override
    {
        // A pid of -1 means there is nothing to stop. The test matters, because kill with -1 would
        // signal every process the user is allowed to signal.
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            int status = 0;
            // Waiting collects the ended child, so that no zombie is left behind.
            waitpid(pid, &status, 0);
        }
    }
    ScratchDir dir;
    std::string socketPath;
    pid_t pid = -1;
};
} // namespace

TEST_F(Automation, ListsReadsAndClicksByName)
{
    AutomationLine line(socketPath);
    ASSERT_TRUE(line.Ok());
    const std::string list = line.Ask(R"({"cmd":"list"})");
    // The line is matched in two pieces around the values of hwnd and xid, which differ from run
    // to run. Rectangles are left, top, right, bottom: [50,60,250,160] is a window 200 wide and
    // 100 high.
    for (const char* part : {R"({"ok":true,"windows":[{"class":"SOUIHOST","enabled":true,"hwnd":)",
                             R"(,"pictures":0,"rect":[50,60,250,160],"title":"计数器","visible":true,"xid":)"})
        EXPECT_NE(list.find(part), std::string::npos) << list;
    // The counter fills the upper half of the window: the same left, top and right, but a bottom
    // of 110 instead of 160.
    EXPECT_EQ(line.Ask(R"({"cmd":"get","name":"counter","window":"计数器"})"),
              R"({"enabled":true,"ok":true,"rect":[50,60,250,110],"text":"0","visible":true})");
    EXPECT_EQ(line.Ask(R"({"cmd":"click","name":"counter"})"), R"({"ok":true})");
    // The click travels the input road after the answer: ask until it has arrived.
    std::string text;
    // A steady clock keeps the 20 seconds right even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find("\"text\":\"1\"") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        text = line.Ask(R"({"cmd":"get","name":"counter"})");
    EXPECT_NE(text.find("\"text\":\"1\""), std::string::npos) << text;

    // Each refusal is compared whole, so the wording and the order of the keys count. A window
    // title that matches nothing is reported as a missing control, not as a missing window.
    const std::pair<std::string, const char*> refused[] = {
        {R"({"cmd":"click","name":"hidden"})", R"({"error":"the control is hidden","ok":false})"},
        {R"({"cmd":"click","name":"off"})", R"({"error":"the control is disabled","ok":false})"},
        {R"({"cmd":"get","name":"nothing"})", R"({"error":"no control named nothing","ok":false})"},
        {R"({"cmd":"get","name":"counter","window":"other"})", R"({"error":"no control named counter","ok":false})"},
        {R"({"cmd":"fly"})", R"({"error":"unknown command fly","ok":false})"},
        {"not json", R"({"error":"not a JSON object","ok":false})"},
        // Deeper than the JSON library's nesting limit: it throws rather than fail.
        {R"({"cmd":"get","name":)" + std::string(1100, '[') + std::string(1100, ']') + "}",
         R"({"error":"not a JSON object","ok":false})"},
    };
    for (const auto& [request, answer] : refused)
        EXPECT_EQ(line.Ask(request), answer) << request;
}

// A request of the wrong shape is answered with an error, and the program answers the next one.
TEST_F(Automation, AMalformedRequestIsAnsweredAndTheProgramGoesOn)
{
    AutomationLine line(socketPath);
    ASSERT_TRUE(line.Ok());
    // The rows below supply the start up to the field name, and this supplies the rest. For "cmd"
    // the two join to {"error":"\"cmd\" is not a string","ok":false}, with the backslashes
    // belonging to the JSON text.
    const std::string notString = R"(\" is not a string","ok":false})";
    const std::string notNumber = R"(\" is not a whole number","ok":false})";
    // A field that is present with the wrong type, null included, is named in the answer. 1e30 is
    // a number but still no whole number the command can take. Valid JSON that is not an object
    // gets the same answer as broken text, and even an empty line is answered, so requests and
    // answers stay in step.
    const std::pair<std::string, std::string> refused[] = {
        {R"({"cmd":[]})", R"({"error":"\"cmd)" + notString},
        {R"({"cmd":{}})", R"({"error":"\"cmd)" + notString},
        {R"({"cmd":{"cmd":"list"}})", R"({"error":"\"cmd)" + notString},
        {R"({"cmd":["list"]})", R"({"error":"\"cmd)" + notString},
        {R"({"cmd":7})", R"({"error":"\"cmd)" + notString},
        {R"({"cmd":true})", R"({"error":"\"cmd)" + notString},
        {R"({"cmd":null})", R"({"error":"\"cmd)" + notString},
        {R"({"cmd":"get","name":[]})", R"({"error":"\"name)" + notString},
        {R"({"cmd":"click","name":{"a":1}})", R"({"error":"\"name)" + notString},
        {R"({"cmd":"get","name":"counter","window":[]})", R"({"error":"\"window)" + notString},
        {R"({"cmd":"texts","window":{}})", R"({"error":"\"window)" + notString},
        {R"({"cmd":"cuts","window":1.5})", R"({"error":"\"window)" + notString},
        {R"({"cmd":"show","window":["计数器"]})", R"({"error":"\"window)" + notString},
        {R"({"cmd":"save","window":"计数器","path":[]})", R"({"error":"\"path)" + notString},
        {R"({"cmd":"save","window":"计数器","path":{}})", R"({"error":"\"path)" + notString},
        {R"({"cmd":"get","name":"counter","list":[],"row":0})", R"({"error":"\"list)" + notString},
        {R"({"cmd":"get","name":"counter","list":"l","row":"0"})", R"({"error":"\"row)" + notNumber},
        {R"({"cmd":"get","name":"counter","list":"l","row":[]})", R"({"error":"\"row)" + notNumber},
        {R"({"cmd":"show","window":"计数器","sw":"5"})", R"({"error":"\"sw)" + notNumber},
        {R"({"cmd":"show","window":"计数器","sw":{}})", R"({"error":"\"sw)" + notNumber},
        {R"({"cmd":"show","window":"计数器","sw":1e30})", R"({"error":"\"sw)" + notNumber},
        {"[]", R"({"error":"not a JSON object","ok":false})"},
        {R"("list")", R"({"error":"not a JSON object","ok":false})"},
        {"42", R"({"error":"not a JSON object","ok":false})"},
        {"null", R"({"error":"not a JSON object","ok":false})"},
        {"", R"({"error":"not a JSON object","ok":false})"},
        {R"({"cmd":"list")", R"({"error":"not a JSON object","ok":false})"},
        {R"({"cmd" "list"})", R"({"error":"not a JSON object","ok":false})"},
    };
    for (const auto& [request, answer] : refused)
        EXPECT_EQ(line.Ask(request), answer) << request;
    // The same connection still works, and the text "0" shows that none of the refused requests
    // clicked the counter.
    EXPECT_EQ(line.Ask(R"({"cmd":"get","name":"counter","window":"计数器"})"),
              R"({"enabled":true,"ok":true,"rect":[50,60,250,110],"text":"0","visible":true})");
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running, and its pid once it has
    // ended.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program ended";
}

TEST_F(Automation, AClientThatDoesNotReadNeverHoldsTheProgramUp)
{
    AutomationLine slow(socketPath);
    ASSERT_TRUE(slow.Ok());
    // Far more answers than a socket buffer holds, none of them read.
    std::thread flood(
        [&]
        {
            // Runs on its own thread because Send can block when the buffers are full. The loop
            // also ends when Send fails, which happens once the program is gone.
            for (int i = 0; i < 20000 && slow.Send(R"({"cmd":"list"})"); ++i)
            {
            }
        });
    AutomationLine quick(socketPath);
    ASSERT_TRUE(quick.Ok());
    // These answers arrive over a second connection while those of the first pile up unread.
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(quick.Ask(R"({"cmd":"get","name":"counter"})").find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(quick.Ask(R"({"cmd":"click","name":"counter"})"), R"({"ok":true})");
    // The program has to end before the join: a Send stuck on a full buffer returns only when the
    // other side goes away.
    kill(pid, SIGTERM); // ends the flood's peer too
    int status = 0;
    waitpid(pid, &status, 0);
    // The child has been collected, so its number may be given to another process. This keeps
    // TearDown from signalling it.
    pid = -1;
    flood.join();
}

TEST_F(Automation, NamesTheTextsDrawnCutByTheirBoxes)
{
    AutomationLine line(socketPath);
    ASSERT_TRUE(line.Ok());
    const std::string cuts = line.Ask(R"({"cmd":"cuts","window":"计数器"})");
    // Position 0 means the answer begins with this text. The numbers after "needed" depend on the
    // font, so the check stops before them and resumes behind them.
    EXPECT_EQ(cuts.find(R"({"cuts":[{"box":[0,50,200,70],"ellipsis":false,"needed":[)"), 0u) << cuts;
    EXPECT_NE(cuts.find(R"(],"text":"Far more text than two hundred pixels hold","window":"计数器"}],"ok":true})"),
              std::string::npos)
        << cuts;
    // For this command an unknown title is no error; it gives an empty list.
    EXPECT_EQ(line.Ask(R"({"cmd":"cuts","window":"other"})"), R"({"cuts":[],"ok":true})");
}

TEST_F(Automation, SavesAWindowAsPng)
{
    AutomationLine line(socketPath);
    ASSERT_TRUE(line.Ok());
    const std::string png = (dir.Path() / "w.png").string();
    EXPECT_EQ(line.Ask(R"({"cmd":"save","window":"计数器","path":")" + png + R"("})"), R"({"ok":true})");
    SOUI::CAutoRefPtr<SOUI::IBitmap> bmp;
    // The file is read straight after the answer, so it must be completely written before the
    // program says ok.
    ASSERT_EQ(SOUI::SUiContext::Get().RenderFactory()->LoadBitmapFromFile(&bmp, SOUI::S_CA2W(png)), S_OK);
    EXPECT_EQ(bmp->Width(), 200u);
    EXPECT_EQ(bmp->Height(), 100u);
    // Pixels count from the window's own corner, so the counter covers rows 0 to 49 here, and row
    // 75 lies below it.
    EXPECT_EQ(bmp->GetPixel(100, 25), SOUI::RGBA(0x33, 0x66, 0xcc, 0xff)) << "the counter";
    EXPECT_EQ(bmp->GetPixel(100, 75) >> 24, 0u) << "nothing painted below the counter";

    // An unknown title, a missing path and a path that cannot be written each have their own
    // message.
    const std::pair<std::string, const char*> refused[] = {
        {R"({"cmd":"save","window":"other","path":")" + png + R"("})", R"({"error":"no window titled other","ok":false})"},
        {R"({"cmd":"save","window":"计数器"})", R"({"error":"no path","ok":false})"},
        {R"({"cmd":"save","window":"计数器","path":"/nonexistent/dir/w.png"})",
         R"({"error":"cannot write /nonexistent/dir/w.png","ok":false})"},
    };
    for (const auto& [request, answer] : refused)
        EXPECT_EQ(line.Ask(request), answer) << request;
}
