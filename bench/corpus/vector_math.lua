local sqrt = math.sqrt
local function vec_len(x, y) return sqrt(x * x + y * y) end
local function vec_dot(ax, ay, bx, by) return ax * bx + ay * by end
local function lerp(a, b, t) return a + (b - a) * t end
local acc = 0
for i = 0, SIZE - 1 do
  local vx = i % 17 - 8
  local vy = i % 13 - 6.5
  local nx = (i * 3) % 7 - 3
  local ny = 4
  local len = vec_len(nx, ny)
  nx = nx / len
  ny = ny / len
  local d = vec_dot(vx, vy, nx, ny)
  local t = (i % 10) / 10
  acc = acc + (lerp(vx - 2 * d * nx, vx, t) + lerp(vy - 2 * d * ny, vy, t))
  acc = acc + vec_len(vx, vy) * 0.001
end
return math.floor(acc * 1000)
