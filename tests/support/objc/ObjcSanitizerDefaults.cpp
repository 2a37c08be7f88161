// Defaults for sanitizer builds, compiled into every Objective-C test
// program so that child processes started with a trimmed environment get
// them too. The Objective-C runtime and Foundation keep class tables and
// per-thread state until exit; those are not leaks of ours. The C++ test
// programs load neither and run with no suppression at all.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libobjc.so\n"
           "leak:libgnustep-base.so\n";
}
