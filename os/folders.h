// Folders: the user's cache folder, making folders, and the names a folder holds.
#pragma once

// The user's cache folder: $XDG_CACHE_HOME when set and absolute, else
// $HOME/.cache (Windows: %LOCALAPPDATA%), not made here. False when there is none.
bool user_cache_folder(char* out, int out_size);

// Makes the folder `path` and any of its parents missing, each readable by
// the user alone (mode 0700); true when it is a folder after.
bool make_private_folders(const char* path);

// Makes the one folder `path`, its parent being there, as the user's file
// mode mask allows; true when it is a folder after.
bool make_one_folder(const char* path);

// Hands each name in the folder `path` but . and .. to `visit` with `data`
// until it returns false; false when the folder cannot be read.
bool list_folder(const char* path, bool (*visit)(const char* name, void* data), void* data);
