#pragma once

#include_next <sys/types.h>

// Windows has no user and group ids; the declarations that carry them stay as they are.
typedef unsigned int uid_t;
typedef unsigned int gid_t;
