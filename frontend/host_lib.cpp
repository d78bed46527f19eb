// The host library: the windowed front end (Qt and SDL), or nothing in a headless build.
namespace pelloran_host_placeholder {}
