/*
 * Demangles the object's runtime type name, falling back to the mangled form on failure, and frees
 * the demangler's buffer.
 */
#include "ZQKLiveBase.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

std::string ZQKLiveBase::GetClassName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && readable) ? readable : mangled;
    std::free(readable);
    return name;
}
