// A name is looked up afresh at every start: the run's directory, which
// comes first, may gain the file at any time, and the look-up costs little
// beside the start of a process.
#include "platform/program_path-windows.h"

#include <vector>

#include "platform/program_path.h"
#include "platform/system_text-windows.h"

namespace tarvo {

namespace {

constexpr const char* DEFAULT_EXTENSIONS = ".COM;.EXE;.BAT;.CMD";

std::vector<std::string> split_list(const char* list) {
    std::vector<std::string> items;
    std::string item;
    for (const char* p = list;; ++p) {
        if (*p == ';' || *p == '\0') {
            if (!item.empty()) items.push_back(item);
            item.clear();
            if (*p == '\0') return items;
        } else if (*p != '"') {
            item.push_back(*p);
        }
    }
}

bool names_a_place(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

bool has_extension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && name.find_first_of("\\/", dot) == std::string::npos;
}

bool is_file(SystemHandle directory, const std::string& name, std::wstring* file) {
    if (!system_name(directory, name.c_str(), file)) return false;
    DWORD attributes = ::GetFileAttributesW(file->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool find_in(const std::string& place, const std::string& name, const std::vector<std::string>& extensions,
             SystemHandle directory, std::wstring* file) {
    std::string base = place;
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base.push_back('\\');
    base += name;
    if (has_extension(name) && is_file(directory, base, file)) return true;
    for (const std::string& extension : extensions)
        if (is_file(directory, base + extension, file)) return true;
    return false;
}

}  // namespace

bool find_program_file(const std::string& name, const char* path_value, const char* extensions,
                       SystemHandle directory, std::wstring* file) {
    if (name.empty()) return false;
    std::vector<std::string> kinds = split_list(extensions ? extensions : DEFAULT_EXTENSIONS);
    if (names_a_place(name)) return find_in("", name, kinds, directory, file);
    if (find_in("", name, kinds, directory, file)) return true;
    if (!path_value) return false;
    for (const std::string& place : split_list(path_value))
        if (find_in(place, name, kinds, directory, file)) return true;
    return false;
}

bool search_program(const std::string& name, const char* path_value, SystemHandle directory, std::string* path) {
    std::wstring file;
    if (!find_program_file(name, path_value, nullptr, directory, &file)) return false;
    return from_wide(file.data(), file.size(), path);
}

bool ProgramPaths::find(const std::string& name, const char* path_value, SystemHandle directory, std::string* path) {
    return search_program(name, path_value, directory, path);
}

bool ProgramPaths::forget(const std::string& name) { return kept_.erase(name) != 0; }

}  // namespace tarvo
