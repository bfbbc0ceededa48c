// tarvo-lsp as an editor talks to it: the built server on pipes, driven by
// a small client. Requests and their answers are tables where they can be.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "support/lsp_client.h"
#include "support/temp_dir.h"

using namespace tarvo_test;
using nlohmann::json;

namespace {

json position_params(const std::string& uri, int line, int character) {
    return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// The end column is exclusive and both ends lie on one line: range(3, 0, 1) covers just the X of
// "X = one".
json range(int line, int begin, int end) {
    return {{"start", {{"line", line}, {"character", begin}}}, {"end", {{"line", line}, {"character", end}}}};
}

// Compared whole with an answer's result, so a wrong uri, a wrong column or an additional member
// in the answer fails the test.
json location(const std::string& uri, int line, int begin, int end) {
    return {{"uri", uri}, {"range", range(line, begin, end)}};
}

// A missing result, as in an error answer, and a null one both give "", so a search for some
// expected text then fails the check instead of throwing.
std::string hover_text(const json& answer) {
    if (!answer.contains("result") || answer["result"].is_null()) return "";
    return answer["result"]["contents"]["value"].get<std::string>();
}

// Without an "id" the message is a JSON-RPC notification, which gets no answer; nothing here
// waits, and the effect shows in later diagnostics or answers.
void notify(LspClient& client, const std::string& method, const json& params) {
    client.send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

// A content change without a "range" replaces the whole document. The version should be higher
// than the one before, and the tests compare it with the version in the diagnostics to know which
// text was read.
void change(LspClient& client, const std::string& uri, const std::string& text, int version) {
    notify(client, "textDocument/didChange",
           {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", {{{"text", text}}}}});
}

// The messages of diagnostics, one string each: "LINE:BEGIN-END SEVERITY message".
std::vector<std::string> described(const json& diagnostics) {
    // The server's order is kept, so comparing the whole list also fixes the order in which
    // diagnostics are sent.
    std::vector<std::string> lines;
    // The line comes from the start of the range and the end's line is left out, so the form suits
    // ranges within one line. Severities are the protocol's: 1 error, 2 warning, 3 information.
    for (const json& d : diagnostics["diagnostics"])
        lines.push_back(std::to_string(d["range"]["start"]["line"].get<int>()) + ":" +
                        std::to_string(d["range"]["start"]["character"].get<int>()) + "-" +
                        std::to_string(d["range"]["end"]["character"].get<int>()) + " " +
                        std::to_string(d["severity"].get<int>()) + " " + d["message"].get<std::string>());
    return lines;
}

// For checks where one message matters and its position, its severity and the rest of its wording
// do not.
bool any_holds(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The project of most tests: a root that includes a file of definitions,
// a macro redefined below its use, a value built from a macro defined
// later, and an object made by an inference rule.
const char ROOT[] =
    "include defs.mk\n"           // 0
    "EARLY = x$(LATE)\n"          // 1
    "LATE = y\n"                  // 2
    "X = one\n"                   // 3
    "all: app $(X)\n"             // 4
    "X = two\n"                   // 5
    "app: main.o\n"               // 6
    "\t$(CC) -o app main.o $(EARLY)\n"  // 7
    ".c.o:\n"                     // 8
    "\t$(CC) -c $<\n";            // 9

// The relative names written by the constructor are the files under dir.path(), which works
// because the member dir is constructed before the body runs. The URIs name those same two
// makefiles.
struct Project {
    TempDir dir;
    std::string root_uri;
    std::string defs_uri;
    Project() {
        write_file("makefile", ROOT);
        write_file("defs.mk", "CC = gcc\n");
        // Empty is enough: main.c has to exist so that .c.o can infer main.o from it, which the
        // hover on main.o reports as its dependency.
        write_file("main.c", "");
        root_uri = file_uri(dir.path() + "/makefile");
        defs_uri = file_uri(dir.path() + "/defs.mk");
    }
};

// Status 0 needs both the shutdown request and the exit notification. Leaving out either one, or
// both, gives 1, even when the end of input is what stops the server.
TEST(LspProtocol, ExitStatusFollowsShutdown) {
    TempDir dir;
    struct Case {
        const char* name;
        bool shutdown;
        bool exit;
        int status;
    };
    for (const Case& c : {Case{"shutdown then exit", true, true, 0}, Case{"exit alone", false, true, 1},
                          Case{"end of input", false, false, 1}, Case{"shutdown, end of input", true, false, 1}}) {
        SCOPED_TRACE(c.name);
        // A new server for each case, since each case ends its process.
        LspClient client(dir.path());
        client.initialize();
        if (c.shutdown) {
            EXPECT_TRUE(client.request("shutdown", nullptr)["result"].is_null());
        }
        if (c.exit) notify(client, "exit", nullptr);
        // The clock starts before the input is closed, so the bound covers the close as well as
        // the wait for the process to end.
        auto start = std::chrono::steady_clock::now();
        client.close_input();
        EXPECT_EQ(client.wait(1.0), c.status);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    }
}

// One server goes through all the errors in turn, so each correct answer also shows that it
// survived the input before. The final shutdown and exit still give status 0.
TEST(LspProtocol, BadInputGetsAnErrorAnswerAndTheServerGoesOn) {
    TempDir dir;
    LspClient client(dir.path());
    // Before initialize a request gets -32002, the protocol's "server not initialized". The same
    // hover after shutdown, further down, gets -32600, an invalid request.
    EXPECT_EQ(client.request("textDocument/hover", position_params("file:///x", 0, 0))["error"]["code"], -32002);
    // The client offers both encodings with utf-8 first, and the server has to name its choice in
    // its capabilities.
    json init = client.initialize(nullptr, {{"general", {{"positionEncodings", {"utf-8", "utf-16"}}}}});
    EXPECT_EQ(init["result"]["capabilities"]["positionEncoding"], "utf-8");
    EXPECT_EQ(client.request("initialize", json::object())["error"]["code"], -32600);

    // The length is right, as {"jsonrp" is nine bytes, but the body is not complete JSON. The
    // server can consume exactly those bytes and find the next header where it belongs.
    client.send_bytes("Content-Length: 9\r\n\r\n{\"jsonrp\"");
    auto parse_error = client.receive();
    ASSERT_TRUE(parse_error);
    EXPECT_EQ((*parse_error)["error"]["code"], -32700);
    // No id could be read from the broken message, so JSON-RPC has the answer carry a null one.
    EXPECT_TRUE((*parse_error)["id"].is_null());
    // Here the header itself is bad. No body follows the blank line, so the next message starts
    // right after it.
    client.send_bytes("Content-Length: many\r\n\r\n");
    auto bad_header = client.receive();
    ASSERT_TRUE(bad_header);
    EXPECT_EQ((*bad_header)["error"]["code"], -32700);

    // An unknown notification must pass silently, while the unknown request after it gets -32601,
    // method not found.
    notify(client, "textDocument/unknownNotification", json::object());
    EXPECT_EQ(client.request("textDocument/unknown", json::object())["error"]["code"], -32601);
    // The method is known but its uri is a number instead of a string, hence -32602 for invalid
    // parameters.
    EXPECT_EQ(client.request("textDocument/hover", {{"textDocument", {{"uri", 3}}}})["error"]["code"], -32602);
    EXPECT_TRUE(client.skipped.empty());
    EXPECT_TRUE(client.request("shutdown", nullptr).contains("result"));
    EXPECT_EQ(client.request("textDocument/hover", position_params("file:///x", 0, 0))["error"]["code"], -32600);
    notify(client, "exit", nullptr);
    EXPECT_EQ(client.wait(5), 0);
}

TEST(LspProtocol, RequestsAnswerWhatTheReaderKnowsAtEachLine) {
    Project p;
    LspClient client(p.dir.path());
    client.initialize();
    client.open(p.root_uri, ROOT);
    // Waiting for the diagnostics makes sure that ROOT has been read before the table's requests
    // go out.
    ASSERT_TRUE(client.diagnostics(p.root_uri));
    const std::string& root = p.root_uri;
    struct Case {
        const char* name;
        const char* method;
        // Zero-based, so a line matches the numbers beside the lines of ROOT.
        int line, character;
        std::function<void(const json& result)> check;
    };
    // The inner lambda outlives this call, so it must hold its own copy of expected; a reference
    // to the parameter would dangle.
    auto location_is = [](json expected) {
        return [expected](const json& result) { EXPECT_EQ(result, expected); };
    };
    auto hover_holds = [](std::vector<std::string> texts) {
        return [texts](const json& result) {
            // A fatal assertion returns from this lambda alone, so a null result ends its own case
            // and the loop over the table goes on.
            ASSERT_FALSE(result.is_null());
            std::string value = result["contents"]["value"];
            for (const std::string& t : texts) EXPECT_NE(value.find(t), std::string::npos) << value;
        };
    };
    const Case cases[] = {
        {"the value in force above a redefinition", "textDocument/hover", 4, 11,
         hover_holds({"one", "Defined at makefile:4"})},
        {"the definition in force above a redefinition", "textDocument/definition", 4, 11,
         location_is(location(root, 3, 0, 1))},
        {"a macro defined only further down", "textDocument/hover", 1, 12,
         hover_holds({"not defined at this line", "further down, at makefile:3"})},
        {"a value built when its line was read", "textDocument/hover", 7, 24, hover_holds({"```text\nx\n```"})},
        {"a definition in an included file", "textDocument/definition", 7, 3,
         location_is(location(p.defs_uri, 0, 0, 2))},
        {"an inferred target to its inference rule", "textDocument/definition", 6, 7,
         location_is(location(root, 8, 0, 4))},
        {"an inferred target's commands and -q", "textDocument/hover", 6, 7,
         hover_holds({"Depends on: main.c", "the inference rule .c.o at makefile:9, from main.c",
                      "`tarvo -q main.o` answers 1, would be made"})},
        {"a target to the rule line of its commands", "textDocument/definition", 4, 6,
         location_is(location(root, 6, 0, 3))},
        {"an include word to its file", "textDocument/definition", 0, 10,
         location_is(location(p.defs_uri, 0, 0, 0))},
        {"no definition for a predefined macro", "textDocument/definition", 9, 11, location_is(nullptr)},
        {"a predefined macro's hover", "textDocument/hover", 9, 11, hover_holds({"Predefined"})},
        {"beyond the last line", "textDocument/hover", 1000, 0, location_is(nullptr)},
        {"beyond the end of a line", "textDocument/definition", 3, 5000, location_is(nullptr)},
        {"macro names after $(", "textDocument/completion", 7, 3,
         [](const json& result) {
             std::vector<std::string> labels;
             for (const json& item : result["items"]) labels.push_back(item["label"]);
             // CC comes from the included defs.mk, and X is listed once though it is assigned
             // twice.
             EXPECT_EQ(labels, (std::vector<std::string>{"CC", "EARLY", "LATE", "X"}));
         }},
        {"automatic macros on a command line", "textDocument/completion", 9, 11,
         [](const json& result) {
             std::vector<std::string> labels;
             for (const json& item : result["items"]) labels.push_back(item["label"]);
             // The cursor stands just after the $ of "$<", so the labels are the names without
             // their leading dollar sign.
             EXPECT_EQ(labels, (std::vector<std::string>{"@", "*", "**", "?", "<", "$"}));
         }},
        {"targets in a dependency list", "textDocument/completion", 4, 5,
         [](const json& result) {
             std::vector<std::string> labels;
             for (const json& item : result["items"]) labels.push_back(item["label"]);
             // "one" is among the targets because $(X) expanded to it on this line, and main.o is
             // offered although no rule line names it as a target.
             EXPECT_EQ(labels, (std::vector<std::string>{"all", "app", "one", "main.o"}));
         }},
        {"every use of a macro", "textDocument/references", 3, 0,
         location_is(json{location(root, 3, 0, 1), location(root, 4, 9, 13), location(root, 5, 0, 1)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json params = position_params(root, c.line, c.character);
        if (std::string(c.method) == "textDocument/references") params["context"] = {{"includeDeclaration", true}};
        json answer = client.request(c.method, params);
        // A null result still counts as contained, so this stops at error answers and prints them,
        // and leaves null to the case's own check.
        ASSERT_TRUE(answer.contains("result")) << answer.dump();
        c.check(answer["result"]);
    }
    json symbols = client.request("textDocument/documentSymbol", {{"textDocument", {{"uri", root}}}})["result"];
    std::vector<std::string> names;
    for (const json& s : symbols) names.push_back(s["name"]);
    // Symbols follow the order of the file. The second assignment of X adds none, and CC is absent
    // because it belongs to defs.mk.
    EXPECT_EQ(names, (std::vector<std::string>{"EARLY", "LATE", "X", "all", "app", ".c.o"}));
}

TEST(LspProtocol, DiagnosticsAnswerEachVersionAtTheWordAtFault) {
    Project p;
    // The variable is set just while the client starts the server, which inherits it. It is
    // removed at once so that servers started by later tests do not see it.
    setenv("TARVO_LSP_TEST_ENV", "1", 1);
    LspClient client(p.dir.path());
    unsetenv("TARVO_LSP_TEST_ENV");
    client.initialize();
    client.open(p.root_uri, ROOT, 7);
    auto first = client.diagnostics(p.root_uri);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["version"], 7);
    // In "EARLY = x$(LATE)" the reference starts at column 9 and is seven characters long, hence
    // 9-16. X is redefined without a diagnostic.
    EXPECT_EQ(described(*first),
              (std::vector<std::string>{"1:9-16 2 macro 'LATE' is not defined at this line; it is defined further "
                                        "down (makefile:3), and expands to nothing here"}));
    change(client, p.root_uri,
           "P := 1\n"
           "ifeq ($(A),b)\n"
           "all: $(TARVO_LSP_TEST_ENV) $(OBJS:.o=.c) $(wildcard *.c)\n"
           ".PHONY: all\n"
           "\techo\n"
           "include gone.mk\n"
           "%.o: %.c\n",
           8);
    auto second = client.diagnostics(p.root_uri);
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["version"], 8);
    EXPECT_EQ(described(*second),
              (std::vector<std::string>{
                  "0:3-4 1 '=' is not a valid filename char",
                  "1:0-4 1 expecting target : dependencies",
                  "5:8-15 1 can't read makefile 'gone.mk'",
                  "6:0-4 1 expecting target : dependencies",
                  "1:6-10 2 macro 'A' is not defined at this line",
                  "2:5-26 3 macro 'TARVO_LSP_TEST_ENV' comes from the environment only",
                  "2:27-40 3 note: '$(OBJS:.o=.c)' is a substitution reference of other makes, which is not part "
                  "of this makefile dialect: it names a macro nobody defines and expands to nothing; see "
                  "docs/makefiles.md#substitution-references",
                  "0:2-4 3 note: ':=' is not part of this makefile dialect; see "
                  "docs/makefiles.md#assignment-operators",
                  "1:0-4 3 note: 'ifeq' is not part of this makefile dialect; see docs/makefiles.md#conditionals",
                  "2:41-56 3 note: '$(wildcard ...)' is not part of this makefile dialect; see "
                  "docs/makefiles.md#functions",
                  "3:0-6 3 note: '.PHONY' is not part of this makefile dialect; see "
                  "docs/makefiles.md#phony-targets",
                  "6:0-8 3 note: '%.o: %.c' is not part of this makefile dialect; see "
                  "docs/makefiles.md#pattern-rules",
              }));
}

TEST(LspProtocol, AnOpenIncludedFileIsReadAsPartOfItsRootWithItsUnsavedText) {
    Project p;
    write_file("alone.mk", "Z = $(CC)\n");
    LspClient client(p.dir.path());
    client.initialize();
    // The text differs from defs.mk on disk, which has "CC = gcc" and no Q, so the answers show
    // which of the two was used.
    client.open(p.defs_uri, "CC = clang\nQ = $(X)\n", 3);
    auto defs = client.diagnostics(p.defs_uri);
    ASSERT_TRUE(defs);
    EXPECT_EQ((*defs)["version"], 3);
    // The message names makefile:4, which is possible only if defs.mk was read through the root: X
    // is assigned there, below the include on its first line.
    EXPECT_EQ(described(*defs), (std::vector<std::string>{"1:4-8 2 macro 'X' is not defined at this line; it is "
                                                          "defined further down (makefile:4), and expands to "
                                                          "nothing here"}));
    // The root, not open, comes from the disk and sees the unsaved include.
    EXPECT_NE(hover_text(client.request("textDocument/hover", position_params(p.root_uri, 7, 3))).find("clang"),
              std::string::npos);
    // A file no root includes is a root of its own.
    std::string alone = file_uri(p.dir.path() + "/alone.mk");
    client.open(alone, "Z = $(CC)\n");
    auto own = client.diagnostics(alone);
    ASSERT_TRUE(own);
    // CC is defined in defs.mk, which alone.mk does not include, so exactly this one warning is
    // expected.
    EXPECT_EQ(described(*own).size(), 1u);
    EXPECT_TRUE(any_holds(described(*own), "macro 'CC' is not defined"));
}

TEST(LspProtocol, PositionsCountTheNegotiatedUnits) {
    TempDir dir;
    // Valid UTF-8 (two bytes, then four) in the root; an old code page's
    // bytes, not UTF-8, in the include on disk; CR LF line ends.
    std::string text = "A = 1\r\nall:\r\n\techo \xC3\xBC\xF0\x9F\x98\x80 $(A)\r\ninclude latin.mk\r\n";
    write_file("makefile", text);
    // Each byte \xE9 counts as one unit in either encoding, so $(A) starts at column 7 in both
    // cases: "L = " takes four, the two bytes two, and the space one.
    write_file("latin.mk", "L = \xE9\xE9 $(A)\n");
    std::string uri = file_uri(dir.path() + "/makefile");
    std::string latin = file_uri(dir.path() + "/latin.mk");
    struct Case {
        const char* encoding;
        int reference_begin;  // of $(A) on line 2
    };
    for (const Case& c : {Case{"utf-16", 10}, Case{"utf-8", 13}}) {
        SCOPED_TRACE(c.encoding);
        LspClient client(dir.path());
        client.initialize(nullptr, {{"general", {{"positionEncodings", {c.encoding}}}}});
        client.open(uri, text);
        ASSERT_TRUE(client.diagnostics(uri));
        // One column past the start is inside the reference, on its parenthesis.
        json refs = client.request("textDocument/references",
                                   position_params(uri, 2, c.reference_begin + 1))["result"];
        EXPECT_EQ(refs, (json{location(uri, 0, 0, 1), location(uri, 2, c.reference_begin, c.reference_begin + 4),
                              location(latin, 0, 7, 11)}));
        // Just before the reference is not on it.
        EXPECT_TRUE(
            client.request("textDocument/hover", position_params(uri, 2, c.reference_begin - 2))["result"].is_null());
    }
}

TEST(LspProtocol, CyclesMissingFilesAndHugeMakefilesGiveDiagnostics) {
    TempDir dir;
    write_file("makefile", "include a.mk\n");
    write_file("a.mk", "include makefile\n");
    std::string uri = file_uri(dir.path() + "/makefile");
    LspClient client(dir.path());
    client.initialize();
    client.open(uri, "include a.mk\n");
    auto cycle = client.diagnostics(uri);
    ASSERT_TRUE(cycle);
    // The root's own list is empty: the include that closes the cycle stands in a.mk, and the
    // diagnostic belongs to that file.
    EXPECT_EQ(described(*cycle), std::vector<std::string>{});
    unlink("a.mk");
    // The text is the same as before; the change makes the server read again and find that a.mk
    // has gone from the disk.
    change(client, uri, "include a.mk\n", 2);
    auto gone = client.diagnostics(uri);
    ASSERT_TRUE(gone);
    EXPECT_EQ(described(*gone), (std::vector<std::string>{"0:8-12 1 can't read makefile 'a.mk'"}));
    // Fifty megabytes: five hundred lines of a hundred thousand bytes.
    std::string huge;
    std::string value(100000, 'v');
    for (int i = 0; i < 500; ++i) huge += "M" + std::to_string(i) + " = " + value + "\n";
    // Both references need the read to get through everything above: M499 is the last macro
    // defined, and the warning about NONE shows that this last line was reached.
    huge += "all: $(M499) $(NONE)\n";
    change(client, uri, huge, 3);
    auto big = client.diagnostics(uri, 120);
    ASSERT_TRUE(big);
    EXPECT_EQ((*big)["version"], 3);
    EXPECT_TRUE(any_holds(described(*big), "macro 'NONE' is not defined"));
}

TEST(LspProtocol, AnIncludedCycleIsReportedInTheFileThatCloses) {
    TempDir dir;
    write_file("makefile", "include a.mk\n");
    write_file("a.mk", "X = 1\ninclude makefile\n");
    std::string a = file_uri(dir.path() + "/a.mk");
    LspClient client(dir.path());
    client.initialize();
    client.open(a, "X = 1\ninclude makefile\n");
    auto diagnostics = client.diagnostics(a);
    ASSERT_TRUE(diagnostics);
    EXPECT_EQ(described(*diagnostics), (std::vector<std::string>{"1:8-16 1 'makefile' includes itself"}));
}

TEST(LspProtocol, SettingsChooseTheRootAndTheArgumentsOfTheRead) {
    TempDir dir;
    write_file("other.mak", "X = mine\nall: $(X)\n");
    std::string uri = file_uri(dir.path() + "/other.mak");
    LspClient client(dir.path());
    // The makefile's name is not a default one, so the setting has to choose it as the root. A
    // macro given as an argument takes precedence over the file's own "X = mine".
    client.initialize({{"makefile", "other.mak"}, {"arguments", {"X=given"}}});
    auto hover = [&] { return hover_text(client.request("textDocument/hover", position_params(uri, 1, 7))); };
    EXPECT_NE(hover().find("given"), std::string::npos);
    EXPECT_NE(hover().find("command line"), std::string::npos);
    // Here the settings sit under "tarvo", unlike at initialize. The empty array drops X=given,
    // and the next hover must already show the file's own value.
    notify(client, "workspace/didChangeConfiguration", {{"settings", {{"tarvo", {{"arguments", json::array()}}}}}});
    EXPECT_NE(hover().find("mine"), std::string::npos);
}

TEST(LspProtocol, RangedChangesAndACtrlZAreTakenAsTheReaderTakesThem) {
    TempDir dir;
    write_file("makefile", "");
    std::string uri = file_uri(dir.path() + "/makefile");
    LspClient client(dir.path());
    client.initialize();
    // The literals are split because a hexadecimal escape would also swallow a following 1 or B.
    // The reader stops at the \x1a: the ":=" after it would otherwise give diagnostics, and none
    // are expected.
    client.open(uri, "A = \xC3\xBC" "1\nall:\n\techo $(A)\n\x1a" "B := after the end\n");
    auto first = client.diagnostics(uri);
    ASSERT_TRUE(first);
    EXPECT_EQ(described(*first), std::vector<std::string>{});
    // The "1" after the two-byte letter becomes "2": one UTF-16 unit in.
    notify(client, "textDocument/didChange",
           {{"textDocument", {{"uri", uri}, {"version", 2}}},
            {"contentChanges", {{{"range", range(0, 5, 6)}, {"text", "2 $(U)"}}}}});
    auto second = client.diagnostics(uri);
    ASSERT_TRUE(second);
    EXPECT_EQ(described(*second), (std::vector<std::string>{"0:7-11 2 macro 'U' is not defined at this line"}));
    EXPECT_NE(hover_text(client.request("textDocument/hover", position_params(uri, 2, 7))).find("\xC3\xBC" "2"),
              std::string::npos);
}

// A makefile whose read takes a while, so that what comes during it meets it.
std::string slow_makefile() {
    std::string text;
    // Rules without macros, so the text is long to read but gives no undefined-macro warnings of
    // its own.
    for (int i = 0; i < 300000; ++i) text += "t" + std::to_string(i) + ": d" + std::to_string(i) + "\n";
    return text;
}

TEST(LspProtocol, ANewerChangeOrACancelStopsWhatItSupersedes) {
    TempDir dir;
    write_file("makefile", "");
    std::string uri = file_uri(dir.path() + "/makefile");
    LspClient client(dir.path());
    client.initialize();
    std::string slow = slow_makefile();
    client.open(uri, slow, 1);
    usleep(20000);  // the read of version 1 has begun
    change(client, uri, slow + "all: $(UNDEFINED)\n", 2);
    auto diagnostics = client.diagnostics(uri, 120);
    ASSERT_TRUE(diagnostics);
    // Version 1 is superseded while it is being read, so the diagnostics awaited here must be
    // those of version 2.
    EXPECT_EQ((*diagnostics)["version"], 2);

    // The hover waits for the read of version 3; its cancel comes meanwhile.
    change(client, uri, slow, 3);
    // Sent by hand with a fixed id, because client.request would wait for the answer and leave no
    // chance to send the cancel.
    client.send({{"jsonrpc", "2.0"}, {"id", 77}, {"method", "textDocument/hover"},
                 {"params", position_params(uri, 0, 0)}});
    client.send({{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", 77}}}});
    auto answer = client.answer(77, 120);
    ASSERT_TRUE(answer);
    // A cancelled request is still answered, with the protocol's -32800 for "request cancelled",
    // so the client is not left waiting for id 77.
    EXPECT_EQ((*answer)["error"]["code"], -32800);
}

}  // namespace
