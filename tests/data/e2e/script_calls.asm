; Script calls as games make them, each result printed: argument_count in
; the called script (none, five, and the caller's own after a call of its
; own), argument[] at an index computed from another argument, an argument
; written by the callee and the caller's own argument after it, a call with
; more arguments than the script reads, a script that ends without a
; return, recursion whose levels alternate between a script that uses its
; first local and one that uses none, and recursion 20000 calls deep
; through many growths of the interpreter stack. The object runtime's game
; first throws two calls deep and catches the value where the calls began.
.code plain_create
    call.i checks, 0
    popz.v
    call.i game_end, 0
    popz.v

.code objrt_create
    push.i -1
    conv.i.v
    push.i @caught
    conv.i.v
    call.i @@try_hook@@, 2
    popz.v
    push.e 3
    conv.i.v
    call.i outer, 1
    call.i show_debug_message, 1
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
    b after
caught:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    call.i show_debug_message, 1
    popz.v
after:
    call.i checks, 0
    popz.v
    call.i game_end, 0
    popz.v

.script checks
    ; count() => 0
    call.i count, 0
    call.i show_debug_message, 1
    popz.v
    ; count(1, 2, 3, 4, 5) => 5
    push.e 5
    conv.i.v
    push.e 4
    conv.i.v
    push.e 3
    conv.i.v
    push.e 2
    conv.i.v
    push.e 1
    conv.i.v
    call.i count, 5
    call.i show_debug_message, 1
    popz.v
    ; countafter(7, 8, 9) => 1 + 3
    push.e 9
    conv.i.v
    push.e 8
    conv.i.v
    push.e 7
    conv.i.v
    call.i countafter, 3
    call.i show_debug_message, 1
    popz.v
    ; pick(2, "a", "b", "c") => argument[2 + 1] = "c"
    push.s "c"
    conv.s.v
    push.s "b"
    conv.s.v
    push.s "a"
    conv.s.v
    push.e 2
    conv.i.v
    call.i pick, 4
    call.i show_debug_message, 1
    popz.v
    ; keepown(5) => overwrite(1) + 5 = 9 + 5
    push.e 5
    conv.i.v
    call.i keepown, 1
    call.i show_debug_message, 1
    popz.v
    ; multiply(3, 4, 5) => 12: the third argument is never read
    push.e 5
    conv.i.v
    push.e 4
    conv.i.v
    push.e 3
    conv.i.v
    call.i multiply, 3
    call.i show_debug_message, 1
    popz.v
    ; silent() => 0, the value below the call untouched
    push.s "below"
    conv.s.v
    call.i silent, 0
    call.i show_debug_message, 1
    popz.v
    call.i show_debug_message, 1
    popz.v
    ; evensum(100) => 100 + 99 + ... + 1, the levels alternating between a
    ; script that reads its first local and one that does not
    push.e 100
    conv.i.v
    call.i evensum, 1
    call.i show_debug_message, 1
    popz.v
    ; sumto(20000) => 20000 * 20001 / 2
    push.i 20000
    conv.i.v
    call.i sumto, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    ret.v

.script count
    push.v self.argument_count
    ret.v

.script countafter
    push.e 1
    conv.i.v
    call.i count, 1
    push.v self.argument_count
    add.v.v
    ret.v

.script pick
    push.v self.argument0
    push.e 1
    add.i.v
    conv.v.i
    push.v self.argument[]
    ret.v

.script overwrite
    push.e 9
    conv.i.v
    pop.v.v self.argument0
    push.v self.argument0
    ret.v

.script keepown
    push.e 1
    conv.i.v
    call.i overwrite, 1
    push.v self.argument0
    add.v.v
    ret.v

.script multiply
    push.v self.argument0
    push.v self.argument1
    mul.v.v
    ret.v

.script silent
    push.e 1
    popz.i

.script sumto
    push.v self.argument0
    push.e 0
    set.i.v le
    bf recurse
    push.e 0
    conv.i.v
    ret.v
recurse:
    push.v self.argument0
    push.e 1
    sub.i.v
    call.i sumto, 1
    push.v self.argument0
    add.v.v
    ret.v

; evensum(n) = n + oddsum(n - 1), using its first local (which the object
; runtime fills for the call); oddsum(n) = n + evensum(n - 1), using none.
.script evensum
.local first
    push.e 0
    conv.i.v
    pop.v.v local.first
    push.v self.argument0
    push.e 0
    set.i.v le
    bf more
    push.e 0
    conv.i.v
    ret.v
more:
    push.v self.argument0
    push.e 1
    sub.i.v
    call.i oddsum, 1
    push.v self.argument0
    add.v.v
    ret.v

.script oddsum
    push.v self.argument0
    push.e 1
    sub.i.v
    call.i evensum, 1
    push.v self.argument0
    add.v.v
    ret.v

; outer(n) = middle(n) + 1, using its first local as evensum does; middle throws 10 * n, so the addition never
; happens and the catch gets 30 for 3.
.script outer
.local first
    push.e 0
    conv.i.v
    pop.v.v local.first
    push.v self.argument0
    call.i middle, 1
    push.e 1
    add.i.v
    ret.v

.script middle
    push.v self.argument0
    push.e 10
    mul.i.v
    call.i @@throw@@, 1
    popz.v
    push.e 0
    conv.i.v
    ret.v
