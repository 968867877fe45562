-- Lists the Linux VST plug-ins headless Ardour knows, one "LXVST <path> <name>" line each: it
-- makes a throw-away session on the Dummy backend (PKG_SESSION_DIR), whose plug-in manager
-- looks in Ardour's VST search path for plug-ins that its scanner indexed. Run by ardour7-lua.
local dir = assert(os.getenv("PKG_SESSION_DIR"), "PKG_SESSION_DIR is not set")
if not create_session(dir, "scan", 48000) then
  print("FAIL: create_session refused " .. dir)
  os.exit(2)
end
for info in ARDOUR.LuaAPI.list_plugins():iter() do
  if info.type == ARDOUR.PluginType.LXVST then print("LXVST " .. info.path .. " " .. info.name) end
end
collectgarbage()
close_session()
