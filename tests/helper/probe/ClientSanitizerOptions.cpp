// The address sanitizer's options of the test clients, built in: started set-group-ID, a client's
// start is a secure one, in which the sanitizer's run-time reads no ASAN_OPTIONS. Without a leak
// check at exit: LeakSanitizer would stop the exiting client's threads through ptrace, and the
// daemon would see a client being traced rather than gone.

// The run-time looks the function up by this name; in a build without it, nothing calls it.
extern "C" const char* __asan_default_options(); // NOLINT(readability-identifier-naming)

extern "C" const char* __asan_default_options() // NOLINT(readability-identifier-naming)
{
    return "detect_leaks=0:verify_asan_link_order=0";
}
