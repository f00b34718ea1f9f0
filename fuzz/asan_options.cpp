// The sanitizer's defaults for the feed and bridge targets (ASAN_OPTIONS
// still overrides them). A freed block waits in a quarantine before its
// memory is handed out again, so that a late use of it is caught; the
// default quarantine of 256 MB made nearly every allocation of these targets
// fault in fresh pages and cost them a third of their speed. 16 MB still
// holds what many thousands of records free.
extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
