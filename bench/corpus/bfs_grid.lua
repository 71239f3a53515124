local w = SIZE
local g, d = {}, {}
for i = 0, w - 1 do
  local gr, dr = {}, {}
  g[i], d[i] = gr, dr
  for j = 0, w - 1 do
    if (i * 7 + j * 13) % 11 == 0 and i + j > 0 then gr[j] = 1 else gr[j] = 0 end
    dr[j] = -1
  end
end
local ox, oy = {1, -1, 0, 0}, {0, 0, 1, -1}
local qi, qj = {0}, {0}
local head, tail = 1, 2
d[0][0] = 0
while head < tail do
  local ci, cj = qi[head], qj[head]
  head = head + 1
  local dc = d[ci][cj]
  for k = 1, 4 do
    local ni, nj = ci + ox[k], cj + oy[k]
    if ni >= 0 and ni < w and nj >= 0 and nj < w and g[ni][nj] == 0 and d[ni][nj] < 0 then
      d[ni][nj] = dc + 1
      qi[tail], qj[tail] = ni, nj
      tail = tail + 1
    end
  end
end
local total, reached = 0, 0
for i = 0, w - 1 do
  local dr = d[i]
  for j = 0, w - 1 do
    if dr[j] >= 0 then
      total = total + dr[j]
      reached = reached + 1
    end
  end
end
return total + reached * 1000000
