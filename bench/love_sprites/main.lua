-- The LÖVE side of the sprite benchmark: N 32x32 sprites that move every
-- frame, drawn one by one; after a warm-up it prints the milliseconds per
-- frame (update, draw and present) and quits. The renderer queues frames
-- and draws them later, so the clock starts and stops inside a screenshot's
-- callback, which runs once everything drawn before it is on the screen:
-- the timed frames are whole, as on the runner's side.
-- Usage: love bench/love_sprites N FRAMES
local count, frames = 10000, 100
local sprites = {}
local image
local frame, start = 0, 0
local warmup = 10

function love.load(args)
    count = tonumber(args[1]) or count
    frames = tonumber(args[2]) or frames
    local data = love.image.newImageData(32, 32)
    data:mapPixel(function(x, y)
        local edge = (x == 0 or y == 0 or x == 31 or y == 31) and 1 or 0.5
        return edge, 0.5, 1 - edge, 1
    end)
    image = love.graphics.newImage(data)
    for i = 1, count do
        sprites[i] = {x = (i * 37) % 608, y = (i * 53) % 448, dx = (i % 7) - 3, dy = (i % 5) - 2}
    end
end

function love.update()
    for i = 1, count do
        local s = sprites[i]
        s.x = s.x + s.dx
        s.y = s.y + s.dy
        if s.x < 0 or s.x > 608 then s.dx = -s.dx end
        if s.y < 0 or s.y > 448 then s.dy = -s.dy end
    end
end

function love.draw()
    for i = 1, count do
        local s = sprites[i]
        love.graphics.draw(image, s.x, s.y)
    end
    frame = frame + 1
    if frame == warmup then
        love.graphics.captureScreenshot(function() start = love.timer.getTime() end)
    end
    if frame == warmup + frames then
        love.graphics.captureScreenshot(function()
            local ms = (love.timer.getTime() - start) * 1000 / frames
            io.write(string.format("ms_per_frame %.4f\n", ms))
            io.flush()
            love.event.quit()
        end)
    end
end
