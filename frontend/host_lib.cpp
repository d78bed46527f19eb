// The host library holds the windowed front end; it is empty until the window lands.
namespace pelloran_host_placeholder {}
