-- Makes a new session on the Dummy backend with one MIDI track named "Synth" whose instrument
-- is the plug-in, then saves it. Run by ardour7-lua; the driver passes everything in the
-- environment: E2E_SESSION_DIR, E2E_SESSION_NAME, E2E_PLUGIN (the name the plug-in reports),
-- E2E_RATE, and optionally E2E_PLUGIN_TYPE (Ardour's name for the plug-in format, LXVST when
-- not set, LV2 for the LV2 instrument).
local dir = assert(os.getenv("E2E_SESSION_DIR"), "E2E_SESSION_DIR is not set")
local name = assert(os.getenv("E2E_SESSION_NAME"), "E2E_SESSION_NAME is not set")
local plugin = assert(os.getenv("E2E_PLUGIN"), "E2E_PLUGIN is not set")
local rate = tonumber(os.getenv("E2E_RATE") or "48000")
local kind_name = os.getenv("E2E_PLUGIN_TYPE") or "LXVST"
local kind = ARDOUR.PluginType[kind_name]

local function fail(code, text)
  print("E2E FAIL: " .. text)
  os.exit(code)
end

-- How far the script got, for the driver's report when Ardour dies: on stderr, which is
-- not buffered.
local function stage(text)
  io.stderr:write("E2E stage: " .. text .. "\n")
end

local function work()
  if not create_session(dir, name, rate) then fail(2, "create_session refused " .. dir) end
  stage("session created")
  print("E2E session", Session:name(), "rate", Session:sample_rate(), "block",
        Session:get_block_size(), "backend", AudioEngine:current_backend_name())

  -- Headless Ardour only reads the plug-in cache; if the scan did not index us, say so plainly.
  local listed = false
  for info in ARDOUR.LuaAPI.list_plugins():iter() do
    if info.type == kind and info.name == plugin then listed = true end
  end
  if not listed then fail(3, "'" .. plugin .. "' is not among Ardour's " .. kind_name .. " plug-ins") end

  local info = ARDOUR.LuaAPI.new_plugin_info(plugin, kind)
  if info:isnil() then fail(3, "no plug-in info for '" .. plugin .. "'") end
  -- One MIDI port in and out, as Ardour's own add-track does: the instrument then gives the
  -- track its two audio outputs. Asking for two audio outputs here made Ardour drop them while
  -- the track had no instrument yet and register them again at once, which fails with "Port
  -- already exists" when the old ports' deferred removal has not run (seen on a loaded machine).
  local one_midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
  -- Ardour would connect the new track to the master bus from its auto-connect thread, at the
  -- same time as this script does below; two threads connecting one port is a data race in
  -- Ardour. The script's connection is the only one.
  ARDOUR.config():set_output_auto_connect(0)
  local tracks = Session:new_midi_track(one_midi, one_midi, true, info, nil, nil, 1, "Synth",
                                        ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true)
  if tracks:size() ~= 1 then fail(4, "new_midi_track made " .. tracks:size() .. " tracks") end
  local instrument = tracks:front():nth_plugin(0)
  if instrument:isnil() then fail(5, "the track has no instrument") end
  print("E2E instrument", instrument:name())

  local outputs = tracks:front():output()
  if outputs:n_ports():n_audio() ~= 2 then
    fail(6, "the track has " .. outputs:n_ports():n_audio() .. " audio outputs")
  end
  local master = Session:master_out():input()
  for i = 0, 1 do
    local port = outputs:audio(i)
    port:connect(master:audio(i):name())
    if not port:connected() then fail(6, port:name() .. " is not connected to the master bus") end
  end

  Session:save_state("", false, false, false, false, false)
  stage("session saved")
end

work()
-- The session's objects that the script held (tracks, ports, plug-ins) must be released
-- while the session still exists: the interpreter's final collection runs after the
-- session is gone, and their destructors would then read freed memory.
collectgarbage()
collectgarbage()
stage("closing the session")
close_session()
stage("session closed")
print("E2E OK")
