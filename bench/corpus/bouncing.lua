local self = {x = 100, y = 50, hspeed = 1.5, vspeed = 0}
local s = 0
for i = 0, SIZE - 1 do
  self.vspeed = self.vspeed + 0.25
  self.x = self.x + self.hspeed
  self.y = self.y + self.vspeed
  if self.x < 0 or self.x > 640 then self.hspeed = -self.hspeed end
  if self.y > 480 then
    self.y = 480
    self.vspeed = -self.vspeed
  end
  s = s + self.x + self.y
end
return s
