; A game that uses the platform-service family with no store: digests, base64,
; a virtual key, and the purchase builtins while no store exists.
.code rm_services_code
    push.s "abc"
    conv.s.v
    call.i md5_string_utf8, 1
    call.i show_debug_message, 1
    popz.v
    push.s "aGVsbG8AeA=="
    conv.s.v
    call.i base64_decode, 1
    call.i show_debug_message, 1
    popz.v
    push.d 65
    conv.d.v
    push.d 40
    conv.d.v
    push.d 30
    conv.d.v
    push.d 20
    conv.d.v
    push.d 10
    conv.d.v
    call.i virtual_key_add, 5
    call.i show_debug_message, 1
    popz.v
    call.i iap_status, 0
    call.i show_debug_message, 1
    popz.v
    push.s "{\"coins\":{\"price\":0.99}}"
    conv.s.v
    call.i iap_activate, 1
    popz.v
    call.i iap_status, 0
    call.i show_debug_message, 1
    popz.v
    push.s "p"
    conv.s.v
    push.s "coins"
    conv.s.v
    call.i iap_acquire, 2
    call.i show_debug_message, 1
    popz.v
    push.s "p"
    conv.s.v
    push.s "gems"
    conv.s.v
    call.i iap_acquire, 2
    call.i show_debug_message, 1
    popz.v
