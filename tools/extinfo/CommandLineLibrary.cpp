// CLI11's compiled part (the target defines CLI11_COMPILE), in a source file of its own: on
// Windows it includes the system's headers, which declare names that the platform's headers
// declare with other types, so the two never meet in one file. A CLI11 without a compiled part
// (before 2.3) is all in its headers, and this file is empty.
#if __has_include(<CLI/impl/Argv_inl.hpp>)
#include <CLI/impl/Argv_inl.hpp>
#include <CLI/impl/Encoding_inl.hpp>
#include <CLI/impl/App_inl.hpp>
#include <CLI/impl/Config_inl.hpp>
#include <CLI/impl/Formatter_inl.hpp>
#include <CLI/impl/Option_inl.hpp>
#include <CLI/impl/Split_inl.hpp>
#include <CLI/impl/StringTools_inl.hpp>
#include <CLI/impl/Validators_inl.hpp>
#endif
