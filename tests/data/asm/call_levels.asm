; Script calls at their edges: what argument_count and the arguments are
; in the called script, a callee's writes to its own arguments, more
; arguments than a script reads, scripts that end without a return, string
; arguments let go at the return, and recursion 20000 calls deep.

;! countnone => real 0
.code countnone
    call.i count, 0
    ret.v

;! countmany => real 5
.code countmany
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
    ret.v

; The caller's argument_count after a call of its own: 1 + 3.
;! counts => real 4
.code counts
    push.e 9
    conv.i.v
    push.e 8
    conv.i.v
    push.e 7
    conv.i.v
    call.i countafter, 3
    ret.v

; argument1 of a call given one argument.
;! missing => undefined
.code missing
    push.e 1
    conv.i.v
    call.i second, 1
    ret.v

; The callee writes its argument0 (9); the caller's own stays 5: 9 + 5.
;! ownargument => real 14
.code ownargument
    push.e 5
    conv.i.v
    call.i keepown, 1
    ret.v

; multiply reads two of the three arguments: 3 * 4.
;! extra => real 12
.code extra
    push.e 5
    conv.i.v
    push.e 4
    conv.i.v
    push.e 3
    conv.i.v
    call.i multiply, 3
    ret.v

;! noreturn => real 0
.code noreturn
    call.i silent, 0
    ret.v

; What lay below the call is as it was: the int 100 under the result.
;! silentbelow => real 100
.code silentbelow
    push.i 100
    call.i silent, 0
    popz.v
    conv.i.v
    ret.v

; A string handed down two levels and returned up both.
;! stringdown => string "text"
.code stringdown
    push.s "text"
    conv.s.v
    call.i passon, 1
    ret.v

; 20000 + 19999 + ... + 1 = 20000 * 20001 / 2.
;! deep => real 200010000
.code deep
    push.i 20000
    conv.i.v
    call.i sumto, 1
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

.script second
    push.v self.argument1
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

.script passon
    push.v self.argument0
    call.i echo, 1
    ret.v

.script echo
    push.v self.argument0
    ret.v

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
