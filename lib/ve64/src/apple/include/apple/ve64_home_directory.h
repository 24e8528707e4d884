// The platform's home-directory query, used only to find the renderer's data
// folder when the environment does not name a home directory.
// Owns nothing; knows nothing of the renderer. Any thread may call it.
#pragma once

namespace VE64 {

// The current user's home directory as a newly allocated UTF-8 string that the
// caller frees with free(), or null when the platform does not know one.
char* GetHomeDirectory();

} // namespace VE64
