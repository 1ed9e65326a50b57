-- Creates a session with one stereo track and records a few seconds of the Dummy backend's
-- input on it, so the session holds a region whose capture files the test then replaces.
-- Environment: FERROVOX_SESSION (folder), FERROVOX_RATE, FERROVOX_BLOCK, FERROVOX_SECONDS.
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no Dummy backend")
backend:set_buffer_size(tonumber(os.getenv("FERROVOX_BLOCK")))
local s = create_session(os.getenv("FERROVOX_SESSION"), "render", tonumber(os.getenv("FERROVOX_RATE")))
assert(s, "the session was not created")
local tracks = s:new_audio_track(2, 2, nil, 1, "Strip", ARDOUR.PresentationInfo.max_order,
                                 ARDOUR.TrackMode.Normal, true)
for t in tracks:iter() do
  t:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
end
s:maybe_enable_record(false)
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(math.floor(tonumber(os.getenv("FERROVOX_SECONDS")) * 1000000))
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)
s:save_state("", false, false, false, false, false)
close_session()
quit()
