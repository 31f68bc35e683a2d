// The resampling family is compiled into both libraries: the engine uses it at global scope,
// and libzqktvsdk compiles the same sources inside its own namespace (it defines these two
// macros before including them) so that the two copies can never clash in one process.
#pragma once

#ifndef SRC_FAMILY_NAMESPACE_BEGIN
#define SRC_FAMILY_NAMESPACE_BEGIN
#define SRC_FAMILY_NAMESPACE_END
#endif
