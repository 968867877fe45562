-- Loads the session, sets the engine's block size (when E2E_BLOCK is not the engine's own) and
-- exports the master bus through the export preset the driver installed (32-bit float WAV, no
-- dither, no normalisation).
-- Environment: E2E_SESSION_DIR, E2E_SESSION_NAME, E2E_PRESET (preset id), E2E_OUT_DIR,
-- E2E_OUT_NAME, E2E_BLOCK (frames), E2E_FRAMES (length of the export).
local dir = assert(os.getenv("E2E_SESSION_DIR"))
local name = assert(os.getenv("E2E_SESSION_NAME"))
local preset = assert(os.getenv("E2E_PRESET"))
local block = tonumber(assert(os.getenv("E2E_BLOCK")))
local frames = tonumber(assert(os.getenv("E2E_FRAMES")))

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
  if not load_session(dir, name) then fail(2, "load_session refused " .. dir) end
  stage("session loaded")
  if Session:get_block_size() ~= block then
    AudioEngine:set_buffer_size(block)
    -- The engine takes the new size between cycles; wait up to 5 s for it.
    for _ = 1, 100 do
      if Session:get_block_size() == block then break end
      ARDOUR.LuaAPI.usleep(50000)
    end
  end
  print("E2E export rate", Session:sample_rate(), "block", Session:get_block_size())
  if Session:get_block_size() ~= block then
    fail(3, "the block size stays " .. Session:get_block_size())
  end

  local export = Session:simple_export()
  if not export:set_preset(preset) then fail(4, "export preset " .. preset .. " not found") end
  export:set_folder(assert(os.getenv("E2E_OUT_DIR")))
  export:set_name(assert(os.getenv("E2E_OUT_NAME")))
  export:set_range(0, frames)
  stage("exporting")
  if not export:run_export() then fail(5, "run_export failed") end
  stage("export written")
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
