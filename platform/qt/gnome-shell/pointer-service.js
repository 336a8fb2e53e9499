// Where the pointer is, for Miaulet's cat: on a Wayland session an X client
// sees the pointer only over X windows, so the shell tells it on the session
// bus. Only the pointer's place, in the primary monitor's coordinates, and
// only while someone has asked to be told: each caller of Watch() is
// remembered until its bus name goes, and while one is left a timer reads the
// pointer and signals it when it moved.

const BusName = 'example.miaulet.Pointer';
const ObjectPath = '/example/miaulet/Pointer';
const InterfaceXml = `
<node>
  <interface name="example.miaulet.Pointer">
    <method name="Get">
      <arg type="i" name="x" direction="out"/>
      <arg type="i" name="y" direction="out"/>
    </method>
    <method name="Watch"/>
    <signal name="Moved">
      <arg type="i" name="x"/>
      <arg type="i" name="y"/>
    </signal>
  </interface>
</node>`;
const PollMs = 125;

class PointerService {
    enable() {
        this._watchers = new Map();  // a caller's unique bus name -> its name watch
        this._timer = 0;
        this._last = null;
        this._object = Gio.DBusExportedObject.wrapJSObject(InterfaceXml, this);
        this._object.export(Gio.DBus.session, ObjectPath);
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, BusName,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._name);
        this._object.unexport();
        this._object = null;
        for (const watch of this._watchers.values())
            Gio.bus_unwatch_name(watch);
        this._watchers.clear();
        this._stop();
    }

    // The pointer's place on the primary monitor.
    _position() {
        const [x, y] = global.get_pointer();
        const display = global.display;
        const primary = display.get_primary_monitor();
        if (primary < 0)
            return [x, y];
        const origin = display.get_monitor_geometry(primary);
        return [x - origin.x, y - origin.y];
    }

    Get() {
        return this._position();
    }

    WatchAsync(params, invocation) {
        const caller = invocation.get_sender();
        if (caller && !this._watchers.has(caller)) {
            const watch = Gio.bus_watch_name_on_connection(Gio.DBus.session, caller,
                Gio.BusNameWatcherFlags.NONE, null, () => this._forget(caller));
            this._watchers.set(caller, watch);
            this._start();
        }
        invocation.return_value(null);
    }

    _forget(caller) {
        const watch = this._watchers.get(caller);
        if (watch === undefined)
            return;
        Gio.bus_unwatch_name(watch);
        this._watchers.delete(caller);
        if (this._watchers.size === 0)
            this._stop();
    }

    _start() {
        if (this._timer)
            return;
        this._last = this._position();
        this._timer = GLib.timeout_add(GLib.PRIORITY_DEFAULT, PollMs, () => {
            const [x, y] = this._position();
            if (x !== this._last[0] || y !== this._last[1]) {
                this._last = [x, y];
                this._object.emit_signal('Moved', new GLib.Variant('(ii)', [x, y]));
            }
            return GLib.SOURCE_CONTINUE;
        });
    }

    _stop() {
        if (this._timer)
            GLib.source_remove(this._timer);
        this._timer = 0;
        this._last = null;
    }
}
