// The application folder: settings, the stored ROM and saves live here. Any thread.
#pragma once

#include <filesystem>

namespace zorv::config {

// The current directory when an entry named "portable.txt" exists there; otherwise
// $HOME/Library/Application Support/QuillmoorRecompiled; the empty path when HOME
// is not set. Computed on every call.
std::filesystem::path get_app_folder_path();

} // namespace zorv::config
