; String routines on texts as a game calls them: positions count UTF-16
; units (U+1F600 takes two), case mapping goes through the Unicode table,
; split makes an object (an Array), replace expands its patterns, new String
; makes an object whose length counts units, and slice takes units.
.code rm_code
    push.s "h\xC3\xA9llo \xF0\x9F\x98\x80!"
    conv.s.v
    push.v -9.length
    call.i show_debug_message, 1
    popz.v
    push.e 7
    conv.i.v
    push.s "h\xC3\xA9llo \xF0\x9F\x98\x80!"
    conv.s.v
    push.s "h\xC3\xA9llo \xF0\x9F\x98\x80!"
    conv.s.v
    push.v -9.charCodeAt
    call.v 1
    call.i show_debug_message, 1
    popz.v
    push.s "h\xC3\xA9llo \xF0\x9F\x98\x80!"
    conv.s.v
    push.s "h\xC3\xA9llo \xF0\x9F\x98\x80!"
    conv.s.v
    push.v -9.toUpperCase
    call.v 0
    call.i show_debug_message, 1
    popz.v
    push.s ","
    conv.s.v
    push.s "a,b,,c"
    conv.s.v
    push.s "a,b,,c"
    conv.s.v
    push.v -9.split
    call.v 1
    call.i @@typeof@@, 1
    call.i show_debug_message, 1
    popz.v
    push.s "[$&$&]"
    conv.s.v
    push.s "b"
    conv.s.v
    push.s "abc"
    conv.s.v
    push.s "abc"
    conv.s.v
    push.v -9.replace
    call.v 2
    call.i show_debug_message, 1
    popz.v
    push.s "x\xF0\x9F\x98\x80y"
    conv.s.v
    call.i @@GlobalScope@@, 0
    push.v -9.String
    call.i @@new@@, 2
    push.v -9.length
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 1
    conv.i.v
    push.s "h\xC3\xA9llo"
    conv.s.v
    push.s "h\xC3\xA9llo"
    conv.s.v
    push.v -9.slice
    call.v 2
    call.i show_debug_message, 1
    popz.v
