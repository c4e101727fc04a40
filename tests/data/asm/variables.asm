; Globals, instance variables, targets, builtin variables, and the error
; texts of the variable instructions.
.instance hp mana
.global score lives

;! globals => real 7
.code globals
    push.e 3
    conv.i.v
    pop.v.v global.score
    push.g.v score
    push.e 4
    add.i.v
    pop.v.v global.score
    push.v global.score
    ret.v

;! unsetglobal => error global variable lives(100001, -2147483648) not set before reading it.
.code unsetglobal
    push.g.v lives

;! unsetglobalvalue => error Variable <unknown_object>.lives(100001, -2147483648) not set before reading it.
.code unsetglobalvalue
    push.v global.lives

;! instances => real 5
.code instances
    push.e 10
    conv.i.v
    pop.v.v self.hp
    push.e 5
    conv.i.v
    pop.v.v other.hp
    push.v self.hp
    push.v other.hp
    sub.v.v
    ret.v

;! objectscope => real 5
.code objectscope
    push.v 1.hp
    ret.v

;! instancescope => real 10
.code instancescope
    push.v 1.hp inst
    ret.v

;! stackscope => real 5
.code stackscope
    push.i 100002
    push.v stack.hp
    ret.v

;! allread => real 10
.code allread
    push.v all.hp
    ret.v

;! popint => real 12
.code popint
    push.i 12
    pop.v.i self.hp
    push.v self.hp
    ret.v

;! popvaluefirst => real 13
.code popvaluefirst
    push.i 100001
    push.i 13
    pop.i.i stack.hp
    push.v self.hp
    ret.v

;! objectwrite => real 8
.code objectwrite
    push.e 8
    conv.i.v
    pop.v.v 1.hp
    push.v other.hp
    ret.v

;! roomspeed => real 30
.code roomspeed
    push.b.v room_speed
    ret.v

;! builtinvalue => real 30
.code builtinvalue
    push.v self.room_speed
    ret.v

;! unsetself => error Variable obj0.mana(100001, -2147483648) not set before reading it.
.code unsetself
    push.v self.mana

;! noone => error Variable <unknown_object>.hp(100000, -2147483648) not set before reading it.
.code noone
    push.v noone.hp

;! noinstance => error Unable to find any instance for object index '5' name 'obj5'
.code noinstance
    push.v 5.hp

;! popall => error Pop :: Execution Error - Variable references invalid object (-3).hp
.code popall
    push.e 1
    conv.i.v
    pop.v.v all.hp

;! popnoone => error Pop :: Execution Error - Variable references invalid object (-4).hp
.code popnoone
    push.e 1
    conv.i.v
    pop.v.v noone.hp

;! readonly => error Pop :: Execution Error - Variable set failed room_speed - read only variable?
.code readonly
    push.e 1
    conv.i.v
    pop.v.v self.room_speed

;! badvaluetype => error Pop :: Execution Engine
.code badvaluetype
    push.f 1
    pop.i.f self.hp

;! malformed => error Pop :: Execution Error - Instruction malformed
.code malformed
    push.d 1
    pop.d.d self.hp

;! builtinrange => error DoPushBuiltin :: variable index is out of range 9 max is 6
.code builtinrange
    push.b.v #9

;! variableget => error Push :: Execution Error - Variable Get 100001.broken(5, -2147483648)
.code variableget
    push.v self.broken

;! popnoinstance => error Unable to find any instance for object index '7'
.code popnoinstance
    push.e 1
    conv.i.v
    pop.v.v 7.hp
