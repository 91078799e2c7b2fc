~VERSION
 VERS. 3.0 : CWLS LOG ASCII STANDARD - VERSION 3.0
 WRAP. NO :
 DLM . COMMA :
~WELL
 STRT.M 1500 :
 STOP.M 1500.5 :
 NULL. -999.25 :
~Log_Parameter
 BHT .DEGC 35 : temp
~Log_Definition
 DEPT.M : depth {F}
 GR.GAPI : gr {F}
 ZONE. : zone {S}
~Log_Data | Log_Definition
1500,80.5,"Upper, shale"
1500.5,-999.25,Sand
~Tops_Definition
 TOPT. : top {S}
~Tops_Data | Tops_Definition
Sand
