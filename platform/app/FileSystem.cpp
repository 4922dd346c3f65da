/*
 * Turns a path whose letter case may differ from the disk's into one this host can open. A path
 * that exists once its separators are changed is returned at once. Otherwise it is walked from the
 * left, and each part that is absent as written is looked up in the folder resolved so far.
 * OpenFile sends its names through the same walk.
 */
#include "platform/app/FileSystem.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace Platform {

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals part ignoring case; the smallest such name when several
// differ only in case, so that the choice does not depend on the folder's order.
bool FindIgnoringCase(const std::string& folder, const std::string& part, std::string* found) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    bool any = false;
    while (dirent* e = readdir(dir)) {
        if (strcasecmp(e->d_name, part.c_str()) == 0 && (!any || *found > e->d_name)) {
            *found = e->d_name;
            any = true;
        }
    }
    closedir(dir);
    return any;
}

} // namespace

std::string ResolvePath(const char* name) {
    if (!name)
        return std::string();
    std::string path(name);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (path.empty() || Exists(path))
        return path;

    std::string result;
    size_t pos = 0;
    if (path[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool searching = true;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty())
            continue;
        std::string next = result.empty() || result == "/" ? result + part : result + "/" + part;
        // After the first part without a match the rest is appended as written, since there is no
        // folder left to list. With just "models" on the disk, "Models/new/a.txt" becomes
        // "models/new/a.txt".
        if (searching && part != "." && part != ".." && !Exists(next)) {
            std::string found;
            std::string folder = result.empty() ? "." : result;
            if (FindIgnoringCase(folder, part, &found))
                next = result.empty() || result == "/" ? result + found : result + "/" + found;
            else
                searching = false;
        }
        result = next;
    }
    // The walk skips empty parts, so a trailing separator has to be put back: "FONTS/" may become
    // "fonts/".
    if (!path.empty() && path.back() == '/')
        result += '/';
    return result;
}

FILE* OpenFile(const char* name, const char* mode) {
    if (!name || !mode)
        return nullptr;
    return std::fopen(ResolvePath(name).c_str(), mode);
}

} // namespace Platform
