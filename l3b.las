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
~Tops_Definition
 TOPT. : top {S}
~Tops_Data | Tops_Definition
Sand
