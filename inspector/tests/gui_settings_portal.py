#!/usr/bin/python3
# A stand-in for the desktop's settings portal, for the dark mode GUI test:
# org.freedesktop.portal.Settings at /org/freedesktop/portal/desktop under
# the name org.freedesktop.portal.Desktop, on the session bus it is started
# on (dbus-run-session). It is version 2 of the interface, with ReadOne, as
# portals newer than Debian 12's have it (the test reads Debian's own portal
# through Read), or, with --silent, a portal that takes every call and never
# answers.
#
#   gui_settings_portal.py [--silent] <color-scheme value>
#
# Prints "ready <bus address>" once it owns the name and "asked <method>" for
# each call. Each line of its input is a new color-scheme value, announced
# with SettingChanged; it ends with its input.
import os
import sys

from gi.repository import Gio, GLib

PATH = '/org/freedesktop/portal/desktop'
INTERFACE = 'org.freedesktop.portal.Settings'
XML = f'''<node><interface name="{INTERFACE}">
  <method name="ReadOne">
    <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
    <arg type="v" name="value" direction="out"/>
  </method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>'''

silent = '--silent' in sys.argv[1:]
value = int([a for a in sys.argv[1:] if not a.startswith('--')][0])
unanswered = []  # the silent portal's calls, kept so that none is answered for it


def say(line):
    print(line, flush=True)


def on_call(connection, sender, path, interface, method, parameters, invocation):
    say(f'asked {method}')
    if silent:
        unanswered.append(invocation)
    elif tuple(parameters.unpack()) == ('org.freedesktop.appearance', 'color-scheme'):
        invocation.return_value(GLib.Variant('(v)', (GLib.Variant('u', value),)))
    else:
        invocation.return_dbus_error('org.freedesktop.portal.Error.NotFound', 'no such setting')


def on_property(connection, sender, path, interface, name):
    return GLib.Variant('u', 2)


def on_input(channel, condition):
    global value
    data = os.read(sys.stdin.fileno(), 4096)
    if not data:
        loop.quit()
        return False
    for line in data.decode().split():
        value = int(line)
        bus.emit_signal(None, PATH, INTERFACE, 'SettingChanged', GLib.Variant(
            '(ssv)', ('org.freedesktop.appearance', 'color-scheme', GLib.Variant('u', value))))
    bus.flush_sync(None)
    return True


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(XML)
bus.register_object(PATH, node.interfaces[0], on_call, on_property, None)
loop = GLib.MainLoop()
Gio.bus_own_name_on_connection(bus, 'org.freedesktop.portal.Desktop', Gio.BusNameOwnerFlags.NONE,
                               lambda *_: say(f'ready {os.environ["DBUS_SESSION_BUS_ADDRESS"]}'),
                               lambda *_: loop.quit())
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
loop.run()
