// Where the pointer is, and whether a full-screen window is in front, for
// Miaulet's cat: on a Wayland session an X client sees the pointer only over X
// windows and knows nothing of the native ones, so the shell tells it on the
// session bus. GNOME hides both from other clients, and so does this: only the
// connection that owns Miaulet's own bus name is told, and only once it asked,
// with Watch() for the pointer and WatchFront() for the window in front. While
// it is told, a timer reads the pointer and signals its place to that
// connection alone when it moved; the focus window's full-screen state and
// place are signalled as the window tells of a change, and again when another
// one takes the focus; the desktop's size goes with the first answer and again
// when the monitors change, all in the shell's logical units (the program maps
// them to its X screen). When the name's owner goes, or another takes the
// name, the telling stops.

const BusName = 'example.miaulet.Pointer';
const ObjectPath = '/example/miaulet/Pointer';
const Interface = 'example.miaulet.Pointer';
const ProgramName = 'example.miaulet.Miaulet';
const InterfaceXml = `
<node>
  <interface name="example.miaulet.Pointer">
    <method name="Watch">
      <arg type="i" name="x" direction="out"/>
      <arg type="i" name="y" direction="out"/>
      <arg type="i" name="width" direction="out"/>
      <arg type="i" name="height" direction="out"/>
    </method>
    <signal name="Moved">
      <arg type="i" name="x"/>
      <arg type="i" name="y"/>
    </signal>
    <method name="WatchFront">
      <arg type="b" name="fullScreen" direction="out"/>
      <arg type="i" name="x" direction="out"/>
      <arg type="i" name="y" direction="out"/>
      <arg type="i" name="width" direction="out"/>
      <arg type="i" name="height" direction="out"/>
      <arg type="i" name="desktopWidth" direction="out"/>
      <arg type="i" name="desktopHeight" direction="out"/>
    </method>
    <signal name="FrontChanged">
      <arg type="b" name="fullScreen"/>
      <arg type="i" name="x"/>
      <arg type="i" name="y"/>
      <arg type="i" name="width"/>
      <arg type="i" name="height"/>
    </signal>
    <signal name="Resized">
      <arg type="i" name="width"/>
      <arg type="i" name="height"/>
    </signal>
  </interface>
</node>`;
const PollMs = 125;
// What the focus window tells of a change of its full-screen state or place.
const WindowSignals = ['notify::fullscreen', 'position-changed', 'size-changed', 'unmanaged'];
// Nothing full-screen in front.
const NoFront = [false, 0, 0, 0, 0];

class PointerService {
    enable() {
        this._program = null;  // the unique name that owns ProgramName
        this._told = null;     // the one being told, once it asked
        this._timer = 0;
        this._resized = 0;
        this._last = null;
        this._sizeTold = null;
        this._focus = 0;         // the display's notice of another focus window
        this._window = null;     // the focus window followed, and its notices
        this._windowNotices = [];
        this._frontTold = null;
        this._object = Gio.DBusExportedObject.wrapJSObject(InterfaceXml, this);
        this._object.export(Gio.DBus.session, ObjectPath);
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, BusName,
            Gio.BusNameOwnerFlags.NONE, null, null);
        this._programWatch = Gio.bus_watch_name_on_connection(Gio.DBus.session, ProgramName,
            Gio.BusNameWatcherFlags.NONE,
            (connection, name, owner) => this._owned(owner),
            () => this._owned(null));
    }

    disable() {
        Gio.bus_unwatch_name(this._programWatch);
        Gio.bus_unown_name(this._name);
        this._stop();
        this._object.unexport();
        this._object = null;
    }

    _owned(owner) {
        this._program = owner;
        if (this._told !== null && this._told !== owner)
            this._stop();
    }

    // The pointer's place and the desktop's size, as the shell lays it out.
    _position() {
        return global.get_pointer().slice(0, 2);
    }

    _size() {
        return global.display.get_size();
    }

    _monitors() {
        return global.backend.get_monitor_manager();
    }

    // The focus window when it is full-screen, and its place; else nothing.
    _front() {
        const window = global.display.focus_window;
        if (!window || !window.is_fullscreen())
            return NoFront;
        const r = window.get_frame_rect();
        return [true, r.x, r.y, r.width, r.height];
    }

    // Watch() from the owner of the program's name: told its answer now and
    // every move after.
    WatchAsync(params, invocation) {
        this._serve(invocation, () => {
            this._startPointer();
            return new GLib.Variant('(iiii)', [...this._last, ...this._sizeTold]);
        });
    }

    // WatchFront() from the owner of the program's name: told the window in
    // front now and every change after.
    WatchFrontAsync(params, invocation) {
        this._serve(invocation, () => {
            this._startFront();
            return new GLib.Variant('(biiiiii)', [...this._frontTold, ...this._sizeTold]);
        });
    }

    // Answers the call with what answer() makes, if it came from the owner of
    // the program's name, which is told from then on. The name's owner may have
    // changed just before the call came, ahead of the shell hearing of it: the
    // bus is asked then.
    _serve(invocation, answer) {
        const caller = invocation.get_sender();
        const reply = () => {
            this._start(caller);
            invocation.return_value(answer());
        };
        if (caller && caller === this._program) {
            reply();
            return;
        }
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetNameOwner', new GLib.Variant('(s)', [ProgramName]), new GLib.VariantType('(s)'),
            Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                let owner = null;
                try {
                    [owner] = connection.call_finish(result).deep_unpack();
                } catch (e) {
                    owner = null;
                }
                if (caller && owner === caller && this._object) {
                    this._program = owner;
                    reply();
                } else {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                        `only ${ProgramName} is told where the pointer is and what is in front`);
                }
            });
    }

    _emit(member, values, type = '(ii)') {
        Gio.DBus.session.emit_signal(this._told, ObjectPath, Interface, member,
            new GLib.Variant(type, values));
    }

    // The connection told, and the desktop's size, which both answers carry.
    _start(caller) {
        this._told = caller;
        this._sizeTold = this._size();
        if (!this._resized) {
            this._resized = this._monitors().connect('monitors-changed', () => {
                const [width, height] = this._size();
                if (width === this._sizeTold[0] && height === this._sizeTold[1])
                    return;
                this._sizeTold = [width, height];
                this._emit('Resized', [width, height]);
            });
        }
    }

    _startPointer() {
        this._last = this._position();
        if (!this._timer) {
            this._timer = GLib.timeout_add(GLib.PRIORITY_DEFAULT, PollMs, () => {
                const [x, y] = this._position();
                if (x !== this._last[0] || y !== this._last[1]) {
                    this._last = [x, y];
                    this._emit('Moved', [x, y]);
                }
                return GLib.SOURCE_CONTINUE;
            });
        }
    }

    _startFront() {
        if (!this._focus) {
            this._focus = global.display.connect('notify::focus-window', () => {
                this._follow(global.display.focus_window);
                this._frontMayHaveChanged();
            });
            this._follow(global.display.focus_window);
        }
        this._frontTold = this._front();
    }

    // Hears the window's own notices of its state and place, and no longer
    // those of the window followed before.
    _follow(window) {
        if (window === this._window)
            return;
        if (this._window) {
            for (const id of this._windowNotices)
                this._window.disconnect(id);
        }
        this._window = window;
        this._windowNotices = window
            ? WindowSignals.map(name => window.connect(name, () => {
                if (name === 'unmanaged')
                    this._follow(null);
                this._frontMayHaveChanged();
            }))
            : [];
    }

    _frontMayHaveChanged() {
        const front = this._front();
        if (front.every((value, i) => value === this._frontTold[i]))
            return;
        this._frontTold = front;
        this._emit('FrontChanged', front, '(biiii)');
    }

    _stop() {
        if (this._timer)
            GLib.source_remove(this._timer);
        if (this._resized)
            this._monitors().disconnect(this._resized);
        if (this._focus)
            global.display.disconnect(this._focus);
        this._follow(null);
        this._timer = 0;
        this._resized = 0;
        this._focus = 0;
        this._told = null;
        this._last = null;
        this._sizeTold = null;
        this._frontTold = null;
    }
}
