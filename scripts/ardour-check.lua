-- Run by scripts/ardour-check.sh through ardour7-lua (Ardour headless, Dummy backend): records
-- pink noise on a stereo track, exports it dry, then through the LV2 and the VST3 plug-in with a
-- program loaded as a host preset and a switch and a knob set by value, listing what Ardour makes
-- of each parameter and checking the LV2's values; then saves, reopens and exports the LV2 session
-- again, and with Drive stepped on a discrete automation lane.
local folder, presetId = os.getenv ("CHECK_FOLDER"), os.getenv ("CHECK_EXPORT_PRESET")
local program, drive = "Killer Metal", 0.8
local stepAt = tonumber (os.getenv ("CHECK_STEP_AT"))

-- The LV2's controls as Ardour should show them at each moment (Killer Metal: Mic Center, Mod Hot
-- Wired, Amp Cali, Level 0.376722, Treble 0.766257, Bass 1, Drive 1).
local defaults = { Power = 1, Phase = 1, Cab = 1, Mic = 0, Mod = 0, Amp = 0, Level = 0.5, Treble = 0.705,
	Bass = 0.705, Drive = 0.5, Mix = 1 }
local killerMetal = { Power = 1, Phase = 1, Cab = 1, Mic = 1, Mod = 2, Amp = 2, Level = 0.376722,
	Treble = 0.766257, Bass = 1, Drive = 1, Mix = 1 }
local edited = {}
for k, v in pairs (killerMetal) do edited[k] = v end
edited.Mic, edited.Drive = 2, drive

local function wait (seconds) ARDOUR.LuaAPI.usleep (math.floor (seconds * 1e6)) end

local function export (name)
	local e = Session:simple_export ()
	e:set_folder (folder)
	e:set_name (name)
	e:set_range (Session:current_start_sample (), Session:current_end_sample ())
	assert (e:set_preset (presetId), "no export preset " .. presetId)
	assert (e:check_outputs (), "nothing to export")
	assert (e:run_export (), "export failed")
	print ("exported " .. name)
end

local function controls (proc)
	local list = {}
	local a = proc:to_automatable ()
	for param in a:all_automatable_params ():iter () do
		local ac = a:automation_control (param, false)
		if not ac:isnil () then list[#list + 1] = { param = param, control = ac, desc = ac:desc () } end
	end
	return list
end

-- Lists the controls; where `expected` is given, a value off by more than float rounding is
-- printed as a MISMATCH line, which fails the check.
local function describe (format, proc, moment, expected)
	print (string.format ("%s, %s:", format, moment))
	for _, c in ipairs (controls (proc)) do
		local d = c.desc
		local value = c.control:get_value ()
		print (string.format ("  %-13s range %g..%g default %g toggled %s integer %s enumeration %s value %g",
			d.label, d.lower, d.upper, d.normal, tostring (d.toggled), tostring (d.integer_step), tostring (d.enumeration),
			value))
		local want = expected and expected[d.label]
		if want and math.abs (value - want) > 1e-6 then
			print (string.format ("MISMATCH %s %s: %s shows %g, the plug-in plays %g", format, moment, d.label, value, want))
		end
	end
end

local function control (proc, label)
	for _, c in ipairs (controls (proc)) do
		if c.desc.label == label then return c end
	end
	error ("no control " .. label)
end

local function track () return Session:route_by_name ("Guitar"):to_track () end

-- The program as the host's preset, then Mic at its top choice (Off Axis) and Drive by value.
local function insert (format, type, name)
	local proc = ARDOUR.LuaAPI.new_plugin (Session, name, type, "")
	assert (not proc:isnil (), "Ardour does not find the " .. format)
	assert (track ():add_processor_by_index (proc, 0, nil, true))
	wait (1) -- a user picks a preset once the plug-in runs, not within the moment it is inserted
	local lv2 = format == "LV2"
	describe (format, proc, "as inserted", lv2 and defaults)
	local plugin = proc:to_plugininsert ():plugin (0)
	local preset = plugin:preset_by_label (program)
	assert (preset, "no preset " .. program)
	assert (plugin:load_preset (preset))
	wait (1)
	describe (format, proc, "a second after the preset " .. program, lv2 and killerMetal)
	local mic, driveControl = control (proc, "Mic"), control (proc, "Drive")
	mic.control:set_value (mic.desc.upper, PBD.GroupControlDisposition.NoGroup)
	driveControl.control:set_value (drive, PBD.GroupControlDisposition.NoGroup)
	wait (1)
	describe (format, proc, "after Mic set to " .. mic.desc.upper .. " and Drive to " .. drive, lv2 and edited)
	return proc
end

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_device_name ("Pink Noise")
if os.getenv ("CHECK_STEP") == "reopen" then
	assert (load_session (folder .. "/session", "check"), "cannot reopen the session")
	wait (1)
	local proc = track ():nth_plugin (0)
	describe ("LV2", proc, "after the session was reopened", edited)
	export ("lv2-reopened")

	-- Drive stepped from where it is (0.8) to 0.3 on a discrete lane, off Ardour's cycle grid.
	-- Ardour keeps a lane's points in musical time (a tick is 12.5 samples at 120 bpm and 48 kHz)
	-- and evaluates a point between two samples as the value before it, so that the step would
	-- reach any plug-in a cycle late: CHECK_STEP_AT is on a whole tick. Where the point went is
	-- written down for the comparison.
	local ac = control (proc, "Drive").control
	local list = ac:alist ()
	ac:set_automation_state (ARDOUR.AutoState.Play)
	local start = Session:current_start_sample ()
	list:clear_list ()
	list:set_interpolation (Evoral.InterpolationStyle.Discrete)
	list:add (Temporal.timepos_t (start), drive, false, false)
	list:add (Temporal.timepos_t (start + stepAt), 0.3, false, false)
	local point
	for e in list:events ():iter () do point = e.when:samples () - start end
	local landed = io.open (folder .. "/steps.txt", "w")
	landed:write ("discrete " .. point .. "\n")
	wait (1)
	export ("lv2-discrete")
	landed:close ()
	close_session ()
	return
end

assert (create_session (folder .. "/session", "check", 48000), "cannot create a session")
local tracks = Session:new_audio_track (2, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true)
local t = tracks:front ()

t:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record (false)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
wait (4)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
wait (1)
t:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
Session:disable_record (false, false)
t:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)
Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
wait (1)
print (string.format ("recorded %d samples", Session:current_end_sample () - Session:current_start_sample ()))
export ("dry")

local vst3 = insert ("VST3", ARDOUR.PluginType.VST3, "ZT-KR3")
export ("vst3")
assert (t:remove_processor (vst3, nil, true))

insert ("LV2", ARDOUR.PluginType.LV2, "https://quorvel.com/plugins/zt-kr3")
export ("lv2")
Session:save_state ("", false, false, false, false, false)
close_session ()
