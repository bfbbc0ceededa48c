// Starting a separate program on Windows: CreateProcessW with the list of
// the handles it inherits, so that programs started at the same time on
// other threads never hold each other's pipe ends; suspended, in a process
// group of its own, and resumed only once it is in its group's job object,
// so that nothing it starts can escape the job. Its standard output and
// standard error go to one overlapped pipe, or two when its start asks.
#include "platform/program.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/child_stack.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/message_queue.h"
#include "platform/process_environment.h"
#include "platform/program_path-windows.h"
#include "platform/program_table-windows.h"
#include "platform/system_text-windows.h"

namespace tarvo {

namespace {

constexpr uint16_t START_NO_MEMORY = 0;
constexpr uint16_t START_NOT_FOUND = 2;
constexpr uint16_t START_REFUSED = 11;

std::atomic<uint16_t> last_show{0};
thread_local int start_error = 0;

// The programs started outside every run share one group, kept for the
// process's life.
std::shared_ptr<ProgramGroup> outside_group() {
    static std::mutex lock;
    static std::shared_ptr<ProgramGroup> group;
    std::lock_guard<std::mutex> guard(lock);
    if (!group) {
        auto made = std::make_shared<ProgramGroup>();
        if (made->is_open()) group = made;
    }
    return group;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The value of the variable in env, whatever the case of its name.
const char* variable(const std::vector<const char*>& env, const char* name) {
    std::size_t length = std::strlen(name);
    for (const char* entry : env) {
        std::size_t i = 0;
        while (i < length && fold(entry[i]) == fold(name[i])) ++i;
        if (i == length && entry[i] == '=') return entry + length + 1;
    }
    return nullptr;
}

// The start's environment: the run's, or the process's own.
struct StartEnvironment {
    std::vector<std::string> kept;  // the process's entries, when there is no run's
    std::vector<const char*> entries;
    bool own = false;  // the run's: the program gets exactly these
};

void take_variable(const char* entry, void* context) {
    static_cast<StartEnvironment*>(context)->kept.emplace_back(entry);
}

void load_environment(const ProgramSetting* setting, StartEnvironment* env) {
    if (setting && setting->environment) {
        for (char* const* e = setting->environment; *e; ++e) env->entries.push_back(*e);
        env->own = true;
        return;
    }
    for_each_process_variable(take_variable, env);
    for (const std::string& entry : env->kept) env->entries.push_back(entry.c_str());
}

// The UTF-16 block CreateProcessW takes: each entry and its NUL, and one NUL more.
bool environment_block(const StartEnvironment& env, std::wstring* block) {
    block->clear();
    std::wstring wide;
    for (const char* entry : env.entries) {
        if (!to_wide(entry, &wide)) return false;
        *block += wide;
        block->push_back(L'\0');
    }
    if (block->empty()) block->push_back(L'\0');
    block->push_back(L'\0');
    return true;
}

// The command interpreter: ComSpec, else cmd.exe of the system directory.
bool interpreter(const StartEnvironment& env, std::wstring* file) {
    if (const char* comspec = variable(env.entries, "ComSpec"); comspec && *comspec) return to_wide(comspec, file);
    wchar_t directory[MAX_PATH];
    UINT length = ::GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return fail_from_system();
    *file = std::wstring(directory, length) + L"\\cmd.exe";
    return true;
}

// "%ComSpec% /d /s /c "TEXT"": /s makes cmd.exe remove exactly the outer
// pair of quotes, so the text keeps every quote of its own.
std::wstring interpreter_line(const std::wstring& comspec, const std::wstring& text) {
    return L"\"" + comspec + L"\" /d /s /c \"" + text + L"\"";
}

// The program's name as CreateProcessW reads the first word: up to the
// closing quote when it starts with one, else up to a blank.
std::string first_word(const char* line) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '"') {
        const char* end = std::strchr(p + 1, '"');
        return end ? std::string(p + 1, end) : std::string(p + 1);
    }
    const char* end = p;
    while (*end && *end != ' ' && *end != '\t') ++end;
    return std::string(p, end);
}

bool ends_with_folded(const std::wstring& text, const wchar_t* tail) {
    std::size_t length = std::wcslen(tail);
    if (text.size() < length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        wchar_t c = text[text.size() - length + i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
        if (c != tail[i]) return false;
    }
    return true;
}

// What CreateProcessW is given: the file to run and the command line.
struct StartLine {
    std::wstring application;
    std::wstring command_line;
};

// errno values for a start that cannot be made.
int start_line(const char* command_line, const StartEnvironment& env, const ProgramSetting* setting,
               StartLine* start) {
    std::wstring comspec;
    InterpreterLine shell = interpret_command_com(command_line);
    if (shell.is_interpreter) {
        std::wstring text;
        if (!interpreter(env, &comspec) || !to_wide(shell.shell_text.c_str(), &text)) return errno;
        *start = StartLine{comspec, interpreter_line(comspec, text)};
        return 0;
    }
    std::string name = first_word(command_line);
    SystemHandle directory = setting ? setting->directory : WORKING_DIRECTORY;
    std::wstring file;
    if (!find_program_file(name, variable(env.entries, "PATH"), variable(env.entries, "PATHEXT"), directory, &file))
        return ENOENT;
    std::wstring line;
    if (!to_wide(command_line, &line)) return errno;
    // A batch file runs in the command interpreter, as cmd.exe runs it.
    if (ends_with_folded(file, L".bat") || ends_with_folded(file, L".cmd")) {
        if (!interpreter(env, &comspec)) return errno;
        *start = StartLine{comspec, interpreter_line(comspec, line)};
        return 0;
    }
    *start = StartLine{file, line};
    return 0;
}

// A handle the program inherits and the starter closes once it has started.
class Inherited {
public:
    Inherited() = default;
    ~Inherited() { reset(); }
    Inherited(const Inherited&) = delete;
    Inherited& operator=(const Inherited&) = delete;
    void reset(HANDLE handle = nullptr) {
        if (handle_) ::CloseHandle(handle_);
        handle_ = handle;
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

SECURITY_ATTRIBUTES inheritable() { return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// A pipe whose read end is the layer's, overlapped and tied to the group's
// port, and whose write end the program inherits.
bool make_pipe(ProgramGroup& group, ULONG_PTR key, std::unique_ptr<PipeReader>* reader, Inherited* writer) {
    static std::atomic<unsigned> count{0};
    std::wstring name = L"\\\\.\\pipe\\tarvo-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(count.fetch_add(1));
    HANDLE read = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                                     FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0,
                                     nullptr);
    if (read == INVALID_HANDLE_VALUE) return false;
    SECURITY_ATTRIBUTES attributes = inheritable();
    HANDLE write = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes, OPEN_EXISTING, 0, nullptr);
    if (write == INVALID_HANDLE_VALUE || !::CreateIoCompletionPort(read, group.port, key, 0)) {
        if (write != INVALID_HANDLE_VALUE) ::CloseHandle(write);
        ::CloseHandle(read);
        return false;
    }
    *reader = std::make_unique<PipeReader>();
    (*reader)->pipe = read;
    writer->reset(write);
    return true;
}

bool open_null_input(Inherited* input) {
    SECURITY_ATTRIBUTES attributes = inheritable();
    HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                                OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) return false;
    input->reset(null);
    return true;
}

// A job reads NUL; a program alone the host's standard input (NUL when the
// host has none).
bool open_input(bool job, Inherited* input) {
    HANDLE host = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE copy = nullptr;
    if (!job && host && host != INVALID_HANDLE_VALUE &&
        ::DuplicateHandle(::GetCurrentProcess(), host, ::GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS)) {
        input->reset(copy);
        return true;
    }
    return open_null_input(input);
}

// How a program starts: alone (the host's standard input) or as one job
// among several.
enum class StartKind { alone, job };

struct StartHandles {
    Inherited input;
    Inherited output;
    Inherited errors;  // none: output takes standard error too
};

// The attribute list that names the handles the program inherits.
class HandleList {
public:
    explicit HandleList(const StartHandles& handles) {
        list_[count_++] = handles.input.get();
        list_[count_++] = handles.output.get();
        if (handles.errors.get()) list_[count_++] = handles.errors.get();
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        memory_.resize(size);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory_.data());
        if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return;
        if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list_,
                                         count_ * sizeof(HANDLE), nullptr, nullptr)) {
            ::DeleteProcThreadAttributeList(attributes);
            return;
        }
        attributes_ = attributes;
    }
    ~HandleList() {
        if (attributes_) ::DeleteProcThreadAttributeList(attributes_);
    }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return attributes_; }

private:
    HANDLE list_[3] = {};
    std::size_t count_ = 0;
    std::vector<char> memory_;
    LPPROC_THREAD_ATTRIBUTE_LIST attributes_ = nullptr;
};

int error_of_system() {
    DWORD code = ::GetLastError();
    if (code == ERROR_BAD_EXE_FORMAT || code == ERROR_EXE_MACHINE_TYPE_MISMATCH) return ENOEXEC;
    set_error_from_system(code);
    return errno;
}

// Creates the process suspended, puts it into the group's job and resumes
// it; gives 0 or the reason as an errno value.
int create_process(const StartLine& line, const StartEnvironment& env, const ProgramSetting* setting, uint16_t show,
                   ProgramGroup& group, const StartHandles& handles, PROCESS_INFORMATION* process) {
    std::wstring block;
    if (env.own && !environment_block(env, &block)) return errno;
    std::wstring directory;
    if (setting && setting->directory != WORKING_DIRECTORY && !directory_name(setting->directory, &directory))
        return errno;
    HandleList inherited(handles);
    if (!inherited.get()) return error_of_system();
    STARTUPINFOEXW start{};
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    start.StartupInfo.wShowWindow = show;
    start.StartupInfo.hStdInput = handles.input.get();
    start.StartupInfo.hStdOutput = handles.output.get();
    start.StartupInfo.hStdError = handles.errors.get() ? handles.errors.get() : handles.output.get();
    start.lpAttributeList = inherited.get();
    DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                  EXTENDED_STARTUPINFO_PRESENT;
    // wine, with many processes starting at once, now and then reports an
    // internal error for a start that left nothing behind; such a start is
    // made again.
    for (int attempt = 0;; ++attempt) {
        std::wstring command_line = line.command_line;  // CreateProcessW may write into it
        if (::CreateProcessW(line.application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                             env.own ? block.data() : nullptr, directory.empty() ? nullptr : directory.c_str(),
                             &start.StartupInfo, process))
            break;
        if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == 2) return error_of_system();
    }
    if (!::AssignProcessToJobObject(group.job, process->hProcess)) {
        int error = error_of_system();
        ::TerminateProcess(process->hProcess, 1);
        ::CloseHandle(process->hThread);
        ::CloseHandle(process->hProcess);
        return error;
    }
    ::ResumeThread(process->hThread);
    ::CloseHandle(process->hThread);
    return 0;
}

// A new table entry with its task; 0 when there is no handle or memory.
uint16_t new_entry(uint16_t show, std::shared_ptr<ProgramGroup> group) {
    TaskEntry task;
    if (!new_program_task(GetCurrentTask(), &task)) return 0;
    try {
        std::lock_guard<std::mutex> guard(programs_lock);
        Program& p = programs()[task.instance];
        p.task = task;
        p.show = show;
        p.group = std::move(group);
    } catch (...) {
        release_program_task(task);
        return 0;
    }
    last_show = show;
    return task.instance;
}

void drop_entry(uint16_t instance) {
    std::lock_guard<std::mutex> guard(programs_lock);
    auto found = programs().find(instance);
    if (found != programs().end()) erase_program(found);
}

uint16_t start_code(int error) {
    return error == ENOENT ? START_NOT_FOUND : error == ENOMEM ? START_NO_MEMORY : START_REFUSED;
}

uint16_t refuse(int error) {
    if (error != ENOMEM) start_error = error;
    return start_code(error);
}

// The pipes go into the entry before the start, so that the entry owns them
// whatever happens next; the program's ends stay in handles.
bool make_pipes(uint16_t instance, ProgramGroup& group, ErrorPipe errors, StartHandles* handles) {
    std::unique_ptr<PipeReader> output, error_reader;
    if (!make_pipe(group, output_key(instance), &output, &handles->output)) return false;
    if (errors == ErrorPipe::own && !make_pipe(group, output_key(instance), &error_reader, &handles->errors)) {
        std::lock_guard<std::mutex> guard(programs_lock);
        close_reader(output);
        return false;
    }
    std::lock_guard<std::mutex> guard(programs_lock);
    Program& p = programs()[instance];
    p.output = std::move(output);
    p.errors = std::move(error_reader);
    return true;
}

uint16_t start_process(const char* command_line, uint16_t show, StartKind kind, ErrorPipe errors,
                       const ProgramSetting* setting, const StartEnvironment& env) {
    StartLine line;
    if (int error = start_line(command_line, env, setting, &line); error != 0) return refuse(error);
    std::shared_ptr<ProgramGroup> group = setting && setting->stack ? setting->stack->group() : outside_group();
    if (!group) return refuse(error_of_system());
    uint16_t instance = new_entry(show, group);
    if (instance == 0) return START_NO_MEMORY;
    StartHandles handles;
    if (!make_pipes(instance, *group, errors, &handles) || !open_input(kind == StartKind::job, &handles.input)) {
        drop_entry(instance);
        return START_NO_MEMORY;
    }
    PROCESS_INFORMATION process{};
    if (int error = create_process(line, env, setting, show, *group, handles, &process); error != 0) {
        drop_entry(instance);
        return refuse(error);
    }
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        Program& p = programs()[instance];
        p.process = process.hProcess;
        p.process_id = process.dwProcessId;
        refresh_reader(*p.output);
        if (p.errors) refresh_reader(*p.errors);
    }
    if (!watch_program(instance)) {
        // Its end could never be learnt: better no program than a lost one.
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        drop_entry(instance);
        return START_NO_MEMORY;
    }
    return instance;
}

uint16_t start(const char* command_line, uint16_t show, StartKind kind, ErrorPipe errors,
               const ProgramSetting* setting) {
    InterpreterLine shell = interpret_command_com(command_line);
    if (shell.is_interpreter && !shell.run) {
        // A drive change or a comment: done before it starts.
        uint16_t instance = new_entry(show, nullptr);
        if (instance != 0) report_ended_early(instance);
        return instance;
    }
    if (first_word(command_line).empty() && !shell.is_interpreter) return refuse(ENOENT);
    StartEnvironment env;
    load_environment(setting, &env);
    return start_process(command_line, show, kind, errors, setting, env);
}

uint16_t start_program(const char* command_line, uint16_t show, StartKind kind, ErrorPipe errors,
                       const ProgramSetting* setting) {
    start_error = 0;
    if (!command_line) return START_NOT_FOUND;
    try {
        return start(command_line, show, kind, errors, setting);
    } catch (const std::bad_alloc&) {
        return START_NO_MEMORY;
    }
}

}  // namespace

ChildStack::~ChildStack() = default;

void* ChildStack::top() { return nullptr; }

std::shared_ptr<ProgramGroup> ChildStack::group(bool make) {
    if (!group_ && make) {
        auto made = std::make_shared<ProgramGroup>();
        if (made->is_open()) group_ = std::move(made);
    }
    return group_;
}

uint16_t WinExec(const char* command_line, uint16_t show, ErrorPipe errors, const ProgramSetting* setting) {
    return start_program(command_line, show, StartKind::alone, errors, setting);
}

uint16_t WinExecJob(const char* command_line, uint16_t show, ErrorPipe errors, const ProgramSetting* setting) {
    return start_program(command_line, show, StartKind::job, errors, setting);
}

int last_start_error() { return start_error; }

uint16_t testing_last_show_mode() { return last_show; }

std::size_t testing_programs_kept() {
    std::lock_guard<std::mutex> guard(programs_lock);
    return programs().size();
}

}  // namespace tarvo
